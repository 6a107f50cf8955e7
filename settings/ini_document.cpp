// The INI text of the settings store, read as QSettings reads it.
//
// Divisions: lines (where a logical line ends); the document (parse, find,
// edit, check).
//
// The trap: a logical line of QSettings is not a line of the file. A quoted
// value runs on over line ends until its closing quote, a backslash before a
// line end carries the line on, and a ';' outside quotes starts a comment.
// So a line that a person damaged (a quote never closed, a backslash at the
// very end) swallows whatever is written after it. Edits go only after the
// end of a logical line, and the edited text is parsed again and compared
// with what was meant before anyone trusts it.
#include "settings/ini_document.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace wareloom {
namespace {

// ---------------------------------------------------------------- lines

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsSpecial(char c) {
  return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The next logical line from `pos`: its bytes [start, start + length) and
// the position of its '=' outside quotes (or -1). False at the end.
bool ReadLine(const char* d, qsizetype n, qsizetype& pos, qsizetype& start, qsizetype& length,
              qsizetype& equals) {
  bool inQuotes = false;
  equals = -1;
  start = pos;
  while (start < n && IsBlank(d[start])) ++start;
  qsizetype i = start;
  while (i < n) {
    if (!IsSpecial(d[i])) {
      ++i;
      continue;
    }
    const char ch = d[i++];
    if (ch == '=') {
      if (!inQuotes && equals == -1) equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (ch == '\\') {
      if (i < n) {
        const char escaped = d[i++];
        if (i < n) {
          const char next = d[i];
          if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (i == start + 1) {  // ';' first on a line: a comment to the line end
      while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
      start = i;
    } else if (!inQuotes) {  // ';' after the value: the rest of the line is a comment
      --i;
      break;
    }
  }
  pos = i;
  length = i - start;
  return length > 0;
}

// The position after the end of the line of the file in which the byte
// before `offset` stands, and whether that line has no line end (the last
// one of a file without a final line end).
std::pair<qsizetype, bool> AfterLineEnd(const QByteArray& text, qsizetype offset) {
  const qsizetype n = text.size();
  qsizetype p = offset;
  while (p < n && text[p] != '\n' && text[p] != '\r') ++p;
  if (p == n) return {n, true};
  if (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n') return {p + 2, false};
  return {p + 1, false};
}

// The first of two spellings in QSettings' order.
const QString& FirstOf(const QString& a, const QString& b) { return b < a ? b : a; }

}  // namespace

// ---------------------------------------------------------------- the document

// Where the assignments go: the edits of the text, in order, and where the
// line of each assigned value starts in the edited text.
struct IniDocument::Placement {
  // Edits at the same place go in this order: lines added after a line
  // come before a value set in the next line (whose key is empty).
  enum Order { kAddedLines, kNewText, kNewSections };
  // A line that an edit puts in, from the start of its text.
  struct PlannedLine {
    qsizetype offset = 0;
    qsizetype length = 0;
    int assigned = -1;  // the value it holds, or -1 for a section header
    QString section;    // the header's section
  };
  struct Edit {
    qsizetype at = 0;       // in the old text
    qsizetype removed = 0;  // bytes of the old text it replaces
    QByteArray inserted;
    Order order = kAddedLines;
    int replacesLine = -1;           // kNewText: the line whose value it sets
    std::vector<PlannedLine> lines;  // kAddedLines, kNewSections
    qsizetype newStart = 0;          // where `inserted` starts in the edited text
  };
  // One value assigned, with its last text.
  struct Assigned {
    Target target;
    QString value;
    int edit = 0;
    qsizetype offsetInEdit = 0;  // where its line starts, from the edit's start
  };
  std::vector<Edit> edits;
  std::vector<Assigned> assigned;

  qsizetype NewOffsetOf(const Assigned& a) const {
    return edits[static_cast<size_t>(a.edit)].newStart + a.offsetInEdit;
  }
  // The place in the old text of the byte at `offset` of the edited text (a
  // byte an edit put there: where that edit is).
  qsizetype OldOffset(qsizetype offset) const {
    qsizetype delta = 0;
    for (const Edit& edit : edits) {
      if (offset < edit.newStart) break;
      if (offset < edit.newStart + edit.inserted.size()) return edit.at;
      delta += edit.inserted.size() - edit.removed;
    }
    return offset - delta;
  }
};

IniDocument::IniDocument(QByteArray text) : text_(std::move(text)) { Parse(); }

void IniDocument::Parse() {
  const char* d = text_.constData();
  const qsizetype n = text_.size();
  qsizetype pos = n >= 3 && text_.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  blocks_.push_back(Block{QString(), false, pos});
  int block = 0;
  Section* section = &sections_[QString()];
  qsizetype start = 0;
  qsizetype length = 0;
  qsizetype equals = -1;
  while (ReadLine(d, n, pos, start, length, equals)) {
    Line line{start, start + length, -1, -1};
    if (d[start] == '[') {
      const QByteArrayView inside(d + start + 1, length - 1);
      const qsizetype close = inside.indexOf(']');
      const QByteArray name = (close >= 0 ? inside.first(close) : inside).toByteArray().trimmed();
      Block header{QString(), true, line.end};
      if (name.isEmpty() || qstricmp(name.constData(), "general") == 0) {
        header.named = false;  // the keys before any section
      } else if (qstricmp(name.constData(), "%general") == 0) {
        header.section = QString::fromLatin1(name.sliced(1));
      } else {
        header.section = IniUnescapedName(name);
      }
      blocks_.push_back(header);
      block = static_cast<int>(blocks_.size()) - 1;
      line.header = block;
      // (A reference into the hash lasts only until the next insertion.)
      section = &sections_[header.section];
      if (header.named) {
        section->lastBlock = block;
        const QString folded = header.section.toCaseFolded();
        const auto known = sectionsByFolded_.constFind(folded);
        sectionsByFolded_.insert(folded, known == sectionsByFolded_.constEnd()
                                             ? header.section
                                             : FirstOf(*known, header.section));
      }
    } else if (equals >= 0) {
      qsizetype keyEnd = equals;
      while (keyEnd > start && (d[keyEnd - 1] == ' ' || d[keyEnd - 1] == '\t')) --keyEnd;
      line.entry = static_cast<int>(entries_.size());
      entries_.push_back(Entry{static_cast<int>(lines_.size()), block, keyEnd, equals + 1});
      blocks_[static_cast<size_t>(block)].anchor = line.end;
      section->entryList.push_back(line.entry);
    }
    lines_.push_back(line);
  }
}

QString IniDocument::KeyOf(int entry) const {
  const Entry& e = entries_[static_cast<size_t>(entry)];
  const qsizetype begin = lines_[static_cast<size_t>(e.line)].begin;
  return IniUnescapedName(QByteArrayView(text_.constData() + begin, e.keyEnd - begin));
}

const IniDocument::Section* IniDocument::Indexed(const QString& name) const {
  const auto found = sections_.constFind(name);
  if (found == sections_.constEnd()) return nullptr;
  const Section& section = *found;
  if (!section.indexed) {
    for (int entry : section.entryList) {
      const QString key = KeyOf(entry);
      section.entries.insert(key, entry);
      const QString folded = key.toCaseFolded();
      const auto known = section.byFolded.constFind(folded);
      section.byFolded.insert(folded,
                              known == section.byFolded.constEnd() ? key : FirstOf(*known, key));
    }
    section.indexed = true;
  }
  return &section;
}

std::optional<QString> IniDocument::FindSection(const QString& name) const {
  if (name.isEmpty()) return std::nullopt;
  if (sections_.contains(name)) return name;
  const auto folded = sectionsByFolded_.constFind(name.toCaseFolded());
  if (folded == sectionsByFolded_.constEnd()) return std::nullopt;
  return *folded;
}

std::optional<QString> IniDocument::FindKey(const QString& section, const QString& name) const {
  const Section* found = section.isEmpty() ? nullptr : Indexed(section);
  if (!found) return std::nullopt;
  if (found->entries.contains(name)) return name;
  const auto folded = found->byFolded.constFind(name.toCaseFolded());
  if (folded == found->byFolded.constEnd()) return std::nullopt;
  return *folded;
}

std::optional<int> IniDocument::EntryOf(const QString& section, const QString& key) const {
  const Section* found = Indexed(section);
  if (!found) return std::nullopt;
  const auto entry = found->entries.constFind(key);
  if (entry == found->entries.constEnd()) return std::nullopt;
  return *entry;
}

QByteArrayView IniDocument::RawValue(int entry) const {
  const Entry& e = entries_[static_cast<size_t>(entry)];
  const qsizetype end = lines_[static_cast<size_t>(e.line)].end;
  return QByteArrayView(text_.constData() + e.valueBegin, end - e.valueBegin);
}

std::optional<IniValue> IniDocument::Value(const QString& section, const QString& key) const {
  const auto entry = section.isEmpty() ? std::nullopt : EntryOf(section, key);
  if (!entry) return std::nullopt;
  return IniDecodedValue(RawValue(*entry));
}

IniDocument::Target IniDocument::ResolveOne(const QString& section, const QString& key,
                                            const std::vector<Target>& before) const {
  // A name new to the document can only have been given when nothing in the
  // document matched it in any letter case: the exact name first, then one
  // in another case, among the new ones.
  Target target;
  if (auto stored = FindSection(section)) {
    target.section = *stored;
  } else {
    target.newSection = true;
    target.section = section;
    for (int pass = 0; pass < 2; ++pass) {
      const auto found = std::find_if(before.begin(), before.end(), [&](const Target& t) {
        return t.newSection && (pass == 0 ? t.section == section
                                          : t.section.compare(section, Qt::CaseInsensitive) == 0);
      });
      if (found != before.end()) {
        target.section = found->section;
        break;
      }
    }
  }
  if (auto stored = target.newSection ? std::nullopt : FindKey(target.section, key)) {
    target.key = *stored;
    return target;
  }
  target.newKey = true;
  target.key = key;
  for (int pass = 0; pass < 2; ++pass) {
    const auto found = std::find_if(before.begin(), before.end(), [&](const Target& t) {
      return t.newKey && t.section == target.section &&
             (pass == 0 ? t.key == key : t.key.compare(key, Qt::CaseInsensitive) == 0);
    });
    if (found != before.end()) {
      target.key = found->key;
      break;
    }
  }
  return target;
}

std::vector<IniDocument::Target> IniDocument::Resolve(
    const std::vector<IniAssignment>& assignments) const {
  std::vector<Target> targets;
  targets.reserve(assignments.size());
  for (const IniAssignment& a : assignments)
    targets.push_back(ResolveOne(a.section, a.key, targets));
  return targets;
}

std::optional<IniValue> IniDocument::ValueAfter(const std::vector<IniAssignment>& assignments,
                                                const QString& section, const QString& key) const {
  if (section.isEmpty()) return std::nullopt;
  const std::vector<Target> targets = Resolve(assignments);
  const Target target = ResolveOne(section, key, targets);
  for (size_t i = targets.size(); i-- > 0;) {
    if (targets[i].section == target.section && targets[i].key == target.key) {
      return IniValue{true, assignments[i].value};
    }
  }
  if (target.newKey) return std::nullopt;
  return Value(target.section, target.key);
}

IniDocument::Placement IniDocument::Place(const std::vector<IniAssignment>& assignments) const {
  const std::vector<Target> targets = Resolve(assignments);
  Placement placement;
  // Each value once, in the order first assigned, with its last text.
  std::map<std::pair<QString, QString>, size_t> index;
  for (size_t i = 0; i < targets.size(); ++i) {
    const auto [at, added] =
        index.try_emplace({targets[i].section, targets[i].key}, placement.assigned.size());
    if (added) placement.assigned.push_back({targets[i], assignments[i].value});
    placement.assigned[at->second].value = assignments[i].value;
  }

  // The edits: a new text in the line of a value that is there; new lines
  // after the last line of a section that is there; new sections at the end.
  std::map<int, int> insertionOfBlock;  // block -> its edit
  std::map<QString, std::vector<size_t>> newSections;
  std::vector<QString> newSectionOrder;
  auto& edits = placement.edits;
  for (size_t i = 0; i < placement.assigned.size(); ++i) {
    auto& a = placement.assigned[i];
    const QByteArray valueText = IniEscapedText(a.value);
    if (!a.target.newKey) {
      const int entry = *EntryOf(a.target.section, a.target.key);
      const Entry& e = entries_[static_cast<size_t>(entry)];
      const Line& line = lines_[static_cast<size_t>(e.line)];
      a.edit = static_cast<int>(edits.size());
      a.offsetInEdit = line.begin - e.keyEnd;
      Placement::Edit edit;
      edit.at = e.keyEnd;
      edit.removed = line.end - e.keyEnd;
      edit.inserted = '=' + valueText;
      edit.order = Placement::kNewText;
      edit.replacesLine = e.line;
      edits.push_back(std::move(edit));
    } else if (!a.target.newSection) {
      const int block = sections_.constFind(a.target.section)->lastBlock;
      auto [at, added] = insertionOfBlock.try_emplace(block, static_cast<int>(edits.size()));
      if (added) {
        const auto [point, noLineEnd] =
            AfterLineEnd(text_, blocks_[static_cast<size_t>(block)].anchor);
        Placement::Edit edit;
        edit.at = point;
        edit.inserted = noLineEnd ? QByteArray("\n") : QByteArray();
        edits.push_back(std::move(edit));
      }
      Placement::Edit& edit = edits[static_cast<size_t>(at->second)];
      a.edit = at->second;
      a.offsetInEdit = edit.inserted.size();
      const QByteArray text = IniEscapedName(a.target.key) + '=' + valueText;
      edit.lines.push_back({edit.inserted.size(), text.size(), static_cast<int>(i), QString()});
      edit.inserted += text + '\n';
    } else {
      auto [at, added] = newSections.try_emplace(a.target.section);
      if (added) newSectionOrder.push_back(a.target.section);
      at->second.push_back(i);
    }
  }
  if (!newSectionOrder.empty()) {
    Placement::Edit end;
    end.at = text_.size();
    end.order = Placement::kNewSections;
    const int editIndex = static_cast<int>(edits.size());
    // A line end first unless the text ends with one (or with lines added
    // to its last section, which do).
    const char last = text_.isEmpty() ? '\n' : text_.back();
    const bool lineAddedAtEnd = std::any_of(edits.begin(), edits.end(), [&](const auto& edit) {
      return edit.at == text_.size() && edit.order == Placement::kAddedLines;
    });
    if (last != '\n' && last != '\r' && !lineAddedAtEnd) end.inserted += '\n';
    bool first = text_.isEmpty();
    for (const QString& section : newSectionOrder) {
      if (!first) end.inserted += '\n';
      first = false;
      const QByteArray name = IniEscapedName(section);
      // "[General]" holds the keys before any section: a section of that
      // name is written "[%General]" (in its own letter case).
      const QByteArray header =
          '[' + (qstricmp(name.constData(), "general") == 0 ? '%' + name : name) + ']';
      end.lines.push_back({end.inserted.size(), header.size(), -1, section});
      end.inserted += header + '\n';
      for (size_t i : newSections[section]) {
        auto& a = placement.assigned[i];
        a.edit = editIndex;
        a.offsetInEdit = end.inserted.size();
        const QByteArray text = IniEscapedName(a.target.key) + '=' + IniEscapedText(a.value);
        end.lines.push_back({end.inserted.size(), text.size(), static_cast<int>(i), QString()});
        end.inserted += text + '\n';
      }
    }
    edits.push_back(std::move(end));
  }

  // In the order of the text, and where each lands in the edited text.
  std::vector<size_t> order(edits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::pair(edits[a].at, edits[a].order) < std::pair(edits[b].at, edits[b].order);
  });
  std::vector<int> newIndex(edits.size());
  std::vector<Placement::Edit> sorted;
  sorted.reserve(edits.size());
  for (size_t i : order) {
    newIndex[i] = static_cast<int>(sorted.size());
    sorted.push_back(std::move(edits[i]));
  }
  edits = std::move(sorted);
  for (auto& a : placement.assigned) a.edit = newIndex[static_cast<size_t>(a.edit)];
  qsizetype delta = 0;
  for (Placement::Edit& edit : edits) {
    edit.newStart = edit.at + delta;
    delta += edit.inserted.size() - edit.removed;
  }
  return placement;
}

QByteArray IniDocument::Edited(const std::vector<IniAssignment>& assignments) const {
  const Placement placement = Place(assignments);
  qsizetype grows = 0;
  for (const auto& edit : placement.edits) grows += edit.inserted.size() - edit.removed;
  QByteArray result;
  result.reserve(text_.size() + std::max<qsizetype>(grows, 0));
  qsizetype copied = 0;
  for (const auto& edit : placement.edits) {
    result.append(text_.constData() + copied, edit.at - copied);
    result.append(edit.inserted);
    copied = edit.at + edit.removed;
  }
  result.append(text_.constData() + copied, text_.size() - copied);
  return result;
}

int IniDocument::LineContaining(qsizetype offset) const {
  const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                      [](qsizetype o, const Line& line) { return o < line.begin; });
  if (after == lines_.begin()) return -1;
  const auto line = std::prev(after);
  return offset < line->end ? static_cast<int>(line - lines_.begin()) : -1;
}

int IniDocument::LineAt(qsizetype offset) const {
  int line = 1;
  const qsizetype end = std::min(offset, text_.size());
  for (qsizetype i = 0; i < end; ++i) {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n')))
      ++line;
  }
  return line;
}

// Whether the edited text is the one planned and parses into exactly the
// lines planned: every old line at its new place with the same ends (so the
// same bytes, read the same way, in the same section), and each new line as
// its value. Nothing of an untouched value needs reading for that.
bool IniDocument::AsPlanned(const IniDocument& edited, const Placement& placement) const {
  // The text first: the old bytes between the edits, and each edit's.
  const QByteArrayView now(edited.text_);
  qsizetype copied = 0;
  qsizetype at = 0;
  for (const Placement::Edit& edit : placement.edits) {
    const qsizetype same = edit.at - copied;
    if (now.size() < at + same + edit.inserted.size() ||
        now.sliced(at, same) != QByteArrayView(text_).sliced(copied, same) ||
        now.sliced(at + same, edit.inserted.size()) != QByteArrayView(edit.inserted)) {
      return false;
    }
    at += same + edit.inserted.size();
    copied = edit.at + edit.removed;
  }
  if (now.sliced(at) != QByteArrayView(text_).sliced(copied)) return false;

  size_t next = 0;  // the next line of `edited`
  auto matches = [&](qsizetype begin, qsizetype end) {
    if (next >= edited.lines_.size()) return false;
    const Line& line = edited.lines_[next++];
    return line.begin == begin && line.end == end;
  };
  // Whether the last line matched holds the assigned value `a` as meant.
  auto holds = [&](const Placement::Assigned& a) {
    const int entry = edited.lines_[next - 1].entry;
    if (entry < 0) return false;
    const Entry& e = edited.entries_[static_cast<size_t>(entry)];
    return edited.blocks_[static_cast<size_t>(e.block)].section == a.target.section &&
           edited.KeyOf(entry) == a.target.key &&
           IniDecodedValue(edited.RawValue(entry)) == IniValue{true, a.value};
  };
  qsizetype delta = 0;
  auto addedLines = [&](const Placement::Edit& edit) {
    for (const Placement::PlannedLine& planned : edit.lines) {
      const qsizetype begin = edit.newStart + planned.offset;
      if (!matches(begin, begin + planned.length)) return false;
      if (planned.assigned >= 0) {
        if (!holds(placement.assigned[static_cast<size_t>(planned.assigned)])) return false;
      } else {
        const int block = edited.lines_[next - 1].header;
        if (block < 0 || edited.blocks_[static_cast<size_t>(block)].section != planned.section)
          return false;
      }
    }
    delta += edit.inserted.size() - edit.removed;
    return true;
  };

  const auto& edits = placement.edits;
  size_t e = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    while (e < edits.size() && edits[e].replacesLine < 0 && edits[e].at <= line.begin) {
      if (!addedLines(edits[e++])) return false;
    }
    if (e < edits.size() && edits[e].replacesLine == static_cast<int>(i)) {
      const Placement::Edit& edit = edits[e++];
      if (!matches(line.begin + delta, edit.newStart + edit.inserted.size())) return false;
      const auto assigned =
          std::find_if(placement.assigned.begin(), placement.assigned.end(),
                       [&](const auto& a) { return &edits[static_cast<size_t>(a.edit)] == &edit; });
      if (assigned == placement.assigned.end() || !holds(*assigned)) return false;
      delta += edit.inserted.size() - edit.removed;
      continue;
    }
    if (!matches(line.begin + delta, line.end + delta)) return false;
  }
  for (; e < edits.size(); ++e) {
    if (edits[e].replacesLine >= 0 || !addedLines(edits[e])) return false;
  }
  return next == edited.lines_.size();
}

std::optional<IniFault> IniDocument::CheckEdited(
    const IniDocument& edited, const std::vector<IniAssignment>& assignments) const {
  const Placement placement = Place(assignments);
  if (AsPlanned(edited, placement)) return std::nullopt;
  // Not as planned (a line ran on into the next, or the text is not the
  // one planned): value by value, to find the line at fault, or to find
  // that every value reads as meant all the same.
  return ValueByValue(edited, placement);
}

std::optional<IniFault> IniDocument::ValueByValue(const IniDocument& edited,
                                                  const Placement& placement) const {
  std::set<std::pair<QString, QString>> assigned;
  qsizetype newKeys = 0;
  for (const auto& a : placement.assigned) {
    assigned.insert({a.target.section, a.target.key});
    if (a.target.newKey) ++newKeys;
  }

  // Every value not assigned as it was, in the order of the file.
  qsizetype values = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const QString& section = blocks_[static_cast<size_t>(e.block)].section;
    const QString key = KeyOf(static_cast<int>(i));
    if (Indexed(section)->entries.value(key) != static_cast<int>(i)) continue;  // one after counts
    ++values;
    if (assigned.count({section, key})) continue;
    const auto now = edited.EntryOf(section, key);
    const QByteArrayView was = RawValue(static_cast<int>(i));
    if (!now || (edited.RawValue(*now) != was &&
                 IniDecodedValue(edited.RawValue(*now)) != IniDecodedValue(was))) {
      return IniFault{LineAt(lines_[static_cast<size_t>(e.line)].begin), key};
    }
  }

  // Every assigned value as its text. One that does not read back may have
  // been swallowed by a line before it that runs on (a quote never closed):
  // that line is at fault.
  for (const auto& a : placement.assigned) {
    const auto now = edited.Value(a.target.section, a.target.key);
    if (now && now->isText && now->text == a.value) continue;
    const qsizetype at = placement.NewOffsetOf(a);
    const int swallower = edited.LineContaining(at);
    if (swallower >= 0 && edited.lines_[static_cast<size_t>(swallower)].begin < at) {
      const qsizetype old =
          placement.OldOffset(edited.lines_[static_cast<size_t>(swallower)].begin);
      const int line = LineContaining(old);
      const int entry = line >= 0 ? lines_[static_cast<size_t>(line)].entry : -1;
      return IniFault{LineAt(old), entry >= 0 ? KeyOf(entry) : QString()};
    }
    return IniFault{0, a.target.key};
  }

  // And no value besides.
  qsizetype editedValues = 0;
  for (auto it = edited.sections_.begin(); it != edited.sections_.end(); ++it) {
    editedValues += edited.Indexed(it.key())->entries.size();
  }
  if (editedValues != values + newKeys) {
    return IniFault{0,
                    placement.assigned.empty() ? QString() : placement.assigned.front().target.key};
  }
  return std::nullopt;
}

}  // namespace wareloom
