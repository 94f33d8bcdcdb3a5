/*
 * Runs one call of the administration library given as a list of texts, and carries texts across a
 * command line as hexadecimal digits. RunCall takes the export's name from the first text, reads
 * the arguments that follow by position through Number, Flag and Text, and passes them to the
 * operations of iis_admin.h. A missing argument reads as 0, false or "" rather than failing. The
 * answer goes into a CallResult: the value, the text, or both.
 */
#include "engine/iis/iis_calls.h"

#include <cstdlib>

#include "engine/iis/iis_admin.h"

namespace vornik::iis {

namespace {

// A missing position gives 0. strtol reads leading decimal digits only, so "12abc" gives 12 and
// "abc" gives 0.
int32_t Number(const std::vector<std::string>& call, size_t i) {
  return i < call.size() ? int32_t(std::strtol(call[i].c_str(), nullptr, 10)) : 0;
}
// Any nonzero number is true: "1" and "-1" both count, while "TRUE" reads as 0 and so is false.
bool Flag(const std::vector<std::string>& call, size_t i) { return Number(call, i) != 0; }
std::string Text(const std::vector<std::string>& call, size_t i) { return i < call.size() ? call[i] : std::string(); }

}  // namespace

CallResult RunCall(const std::vector<std::string>& c) {
  CallResult r;
  if (c.empty()) return r;
  const std::string& name = c[0];
  // True for a name such as "GetIISPropertyEx"; only the two property branches pass it on.
  const bool ex = name.size() > 2 && name.compare(name.size() - 2, 2, "Ex") == 0;
  if (name == "GetIISSiteList") {
    r.text = SiteList();
  } else if (name == "GetIISSiteIndex") {
    r.value = SiteIndex(Text(c, 1));
  } else if (name == "GetIISProperty" || name == "GetIISPropertyEx") {
    // The property text goes straight into r.text; the value is 1 on success and 0 otherwise.
    r.value = GetProperty(Number(c, 1), Text(c, 2), Text(c, 3), ex, r.text) ? 1 : 0;
  } else if (name == "SetIISProperty" || name == "SetIISPropertyEx") {
    r.value = SetProperty(Number(c, 1), Text(c, 2), Text(c, 3), ex, Text(c, 4)) ? 1 : 0;
  } else if (name == "CreateIISSite") {
    SiteSettings s;
    s.name = Text(c, 1);
    s.number = Text(c, 2);
    s.address = Text(c, 3);
    s.host = Text(c, 4);
    s.port = Text(c, 5);
    s.securePort = Text(c, 6);
    s.timeout = Number(c, 7);
    s.keepAlive = Flag(c, 8);
    s.log = Flag(c, 9);
    s.asp = Flag(c, 10);
    s.exe = Flag(c, 11);
    s.unlimited = Flag(c, 12);
    s.autoStart = Flag(c, 13);
    s.maxConnections = Number(c, 14);
    s.size = Number(c, 15);
    r.value = CreateSite(s);
  } else if (name == "CreateIISSiteFolder") {
    FolderSettings f;
    f.name = Text(c, 1);
    f.site = Number(c, 2);
    f.path = Text(c, 3);
    bool* flags[] = {&f.source, &f.read, &f.write, &f.browse, &f.log, &f.index};
    // Arguments 4 to 9 fill source, read, write, browse, log and index, in that order.
    for (size_t k = 0; k < 6; ++k) *flags[k] = Flag(c, 4 + k);
    f.applicationMode = Number(c, 10);
    f.execute = Number(c, 11);
    f.defaultDocEnabled = Flag(c, 12);
    f.defaultDocs = Text(c, 13);
    f.footer = Text(c, 14);
    f.anonymous = Flag(c, 15);
    f.windows = Flag(c, 16);
    f.basic = Flag(c, 17);
    f.mimeTypes = Text(c, 18);
    f.pool = Text(c, 19);
    r.value = CreateSiteFolder(f);
  } else if (name == "DeleteIISSite") {
    r.value = DeleteSite(Number(c, 1));
  } else if (name == "DeleteIISSiteFolder") {
    r.value = DeleteSiteFolder(Number(c, 1), Text(c, 2));
  } else if (name == "ControlIISSite") {
    r.value = ControlSite(Number(c, 1), Number(c, 2));
  } else if (name == "GetIISAnonUser") {
    r.text = AnonymousUser();
  }
  // An unknown name falls through every branch, leaving value 0 and an empty text.
  return r;
}

std::string EncodeHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : text) {
    // High half first, so the byte 0x4A gives "4a".
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  return hex.empty() ? "-" : hex;  // an empty text is still one argument
}

std::string DecodeHex(const std::string& hex) {
  auto value = [](char d) { return d >= 'a' ? d - 'a' + 10 : d >= 'A' ? d - 'A' + 10 : d - '0'; };
  std::string text;
  // Digits are read in pairs and an odd last digit is dropped, so the "-" that EncodeHex gives for
  // an empty text decodes back to "".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(value(hex[i]) * 16 + value(hex[i + 1]));
  return text;
}

}  // namespace vornik::iis
