// The names of the program's settings: the store's sections and the keys in
// each, in the order in which the Setup dialog loads and saves them. Plain
// character constants, so that code without Qt can name a setting too.
#pragma once

namespace wareloom::keys {

// Sections.
inline constexpr char kCompanyInfo[] = "Company Info";
inline constexpr char kWebPageSetup[] = "Web Page Setup";
inline constexpr char kTableSetup[] = "Table Setup";
inline constexpr char kSiteSetup[] = "Site Setup";
inline constexpr char kDatabase[] = "Database";

// "Company Info".
inline constexpr char kName[] = "Name";
inline constexpr char kAddress[] = "Address";
inline constexpr char kCity[] = "City";
inline constexpr char kProv[] = "Prov";
inline constexpr char kPcode[] = "Pcode";
inline constexpr char kTel[] = "Tel";
inline constexpr char kEmail[] = "Email";

// "Web Page Setup".
inline constexpr char kPageTitle[] = "pagetitle";
inline constexpr char kPageColor[] = "pagecolor";
inline constexpr char kPageFontColor[] = "pagefontcolor";
inline constexpr char kPageHeading[] = "pageheading";
inline constexpr char kPageParagraph[] = "pageparagraph";
// The page's style: "modern" for the HTML5 page, anything else (or missing)
// for the classic one. "page language" is the modern page's language tag
// ("de-CH"), the user's locale when missing or not a tag.
inline constexpr char kPageStyle[] = "page style";
inline constexpr char kPageStyleModern[] = "modern";
inline constexpr char kPageStyleClassic[] = "classic";
inline constexpr char kPageLanguage[] = "page language";

// "Table Setup".
inline constexpr char kTableHeadingFontColor[] = "tableheadingfontcolor";
inline constexpr char kTableHeadingBkColor[] = "tableheadingbkcolor";
inline constexpr char kTableCellFontColor[] = "tablecellfontcolor";
inline constexpr char kTableCellBkColor[] = "tablecellbkcolor";

// "Site Setup". The password is kept sealed: read and write it through
// PasswordVault, never with the plain text operations of the store.
inline constexpr char kRemoteAddress[] = "remote address";
inline constexpr char kUserName[] = "user name";
inline constexpr char kRemoteDirectory[] = "remote directory";
inline constexpr char kRemotePassword[] = "remote password";
// Opt-in upload settings, off when missing: "1" turns one on, "0" or empty
// leaves it off. "trusted certificate" names a PEM file, empty for none.
inline constexpr char kPassiveMode[] = "passive mode";
inline constexpr char kUseTls[] = "use TLS";
inline constexpr char kTrustedCertificate[] = "trusted certificate";
// How the page goes up: "protocol" is "ftp", "ftps" or "sftp" (a store
// without it takes "use TLS"); "port" is the server's port, empty for the
// protocol's own; "key file" names an OpenSSH private key for SFTP, empty
// for none; "safe replace" ("1") makes FTP upload beside the page and rename
// it over the page (SFTP always does).
inline constexpr char kProtocol[] = "protocol";
inline constexpr char kPort[] = "port";
inline constexpr char kKeyFile[] = "key file";
inline constexpr char kSafeReplace[] = "safe replace";

// "Database": the five table headings, the derived integer "Columns" and
// the new table's code page.
inline constexpr char kField1[] = "Field1";
inline constexpr char kField2[] = "Field2";
inline constexpr char kField3[] = "Field3";
inline constexpr char kField4[] = "Field4";
inline constexpr char kField5[] = "Field5";
inline constexpr char kColumns[] = "Columns";
// The code page in which Create New Database makes the product table: "437"
// (DOS) or "1252" (Windows Western); 437 when missing or anything else.
inline constexpr char kCodePage[] = "code page";

inline constexpr const char* kHeadingKeys[5] = {kField1, kField2, kField3, kField4, kField5};

struct SettingName {
  const char* section;
  const char* key;
};

// The twenty-five text settings in load and save order ("Columns" follows
// them on save).
inline constexpr SettingName kTextSettings[25] = {
    {kCompanyInfo, kName},
    {kCompanyInfo, kAddress},
    {kCompanyInfo, kCity},
    {kCompanyInfo, kProv},
    {kCompanyInfo, kPcode},
    {kCompanyInfo, kTel},
    {kCompanyInfo, kEmail},
    {kWebPageSetup, kPageTitle},
    {kWebPageSetup, kPageColor},
    {kWebPageSetup, kPageFontColor},
    {kWebPageSetup, kPageHeading},
    {kWebPageSetup, kPageParagraph},
    {kTableSetup, kTableHeadingFontColor},
    {kTableSetup, kTableHeadingBkColor},
    {kTableSetup, kTableCellFontColor},
    {kTableSetup, kTableCellBkColor},
    {kSiteSetup, kRemoteAddress},
    {kSiteSetup, kUserName},
    {kSiteSetup, kRemoteDirectory},
    {kSiteSetup, kRemotePassword},
    {kDatabase, kField1},
    {kDatabase, kField2},
    {kDatabase, kField3},
    {kDatabase, kField4},
    {kDatabase, kField5},
};

}  // namespace wareloom::keys
