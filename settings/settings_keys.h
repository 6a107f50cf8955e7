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

// "Database": the five table headings and the derived integer "Columns".
inline constexpr char kField1[] = "Field1";
inline constexpr char kField2[] = "Field2";
inline constexpr char kField3[] = "Field3";
inline constexpr char kField4[] = "Field4";
inline constexpr char kField5[] = "Field5";
inline constexpr char kColumns[] = "Columns";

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
