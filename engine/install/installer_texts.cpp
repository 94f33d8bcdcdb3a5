/*
 * Pure text builders for a Windows Installer run: nothing here calls the installer, so each
 * function turns plain inputs into strings or counters. InstallerProgress parses each progress
 * message field by field through ReadField and keeps its counters between calls, so messages must
 * be fed in the order they arrive. The command line and the hand-over file are both built from
 * folders the caller supplies. The hand-over file skips variables whose names appear in the
 * reserved-name table. Secret masking and the log header shape what reaches the trace.
 */
#include "engine/install/installer_texts.h"

#include <cctype>
#include <cstdlib>

#include "engine/script/statement_text.h"
#include "formats/comma_text.h"

namespace vornik {

namespace {

// Searched linearly with letter case ignored by IsReservedPropertyName, so the mixed-case
// spellings here match a name in any case, and the order of the entries does not matter.
const char* const kReservedNames[] = {"MSIDISABLEEEUI",
                                      "MSIUNINSTALLSUPERSEDEDCOMPONENTS",
                                      "MSIRESTARTMANAGERCONTROL",
                                      "MSIARPSETTINGSIDENTIFIER",
                                      "MsiLogging",
                                      "MsiLogFileLocation",
                                      "MsiSystemRebootPending",
                                      "MsiRunningElevated",
                                      "MsiRestartManagerSessionKey",
                                      "MSIDISABLERMRESTART",
                                      "MSIRMSHUTDOWN",
                                      "MSIUSEREALADMINDETECTION",
                                      "MinorUpdateTargetRTM",
                                      "MSIDISABLELUAPATCHING",
                                      "MSIENFORCEUPGRADECOMPONENTRULES",
                                      "MSIPATCHREMOVE",
                                      "MsiPatchRemovalList",
                                      "MsiUISourceResOnly",
                                      "MsiUIHideCancel",
                                      "MsiUIProgressOnly",
                                      "ACTION",
                                      "ALLUSERS",
                                      "ARPAUTHORIZEDCDFPREFIX",
                                      "ARPCOMMENTS",
                                      "ARPCONTACT",
                                      "ARPINSTALLLOCATION",
                                      "ARPNOMODIFY",
                                      "ARPNOREMOVE",
                                      "ARPNOREPAIR",
                                      "ARPPRODUCTICON",
                                      "ARPREADME",
                                      "ARPSIZE",
                                      "ARPSYSTEMCOMPONENT",
                                      "ARPURLINFOABOUT",
                                      "ARPURLUPDATEINFO",
                                      "AVAILABLEFREEREG",
                                      "CCP_DRIVE",
                                      "DEFAULTUIFONT",
                                      "DISABLEADVTSHORTCUTS",
                                      "DISABLEMEDIA",
                                      "DISABLEROLLBACK",
                                      "EXECUTEACTION",
                                      "FASTOEM",
                                      "INSTALLLEVEL",
                                      "LIMITUI",
                                      "LOGACTION",
                                      "MEDIAPACKAGEPATH",
                                      "MSINODISABLEMEDIA",
                                      "PRIMARYFOLDER",
                                      "PRIVILEGED",
                                      "PROMPTROLLBACKCOST",
                                      "REBOOT",
                                      "REBOOTPROMPT",
                                      "ROOTDRIVE",
                                      "SEQUENCE",
                                      "SHORTFILENAMES",
                                      "TRANSFORMS",
                                      "TRANSFORMSATSOURCE",
                                      "TRANSFORMSSECURE",
                                      "TIME",
                                      "ADDDEFAULT",
                                      "ADDLOCAL",
                                      "ADDSOURCE",
                                      "ADVERTISE",
                                      "COMPADDLOCAL",
                                      "COMPADDSOURCE",
                                      "FILEADDDEFAULT",
                                      "FILEADDLOCAL",
                                      "FILEADDSOURCE",
                                      "PATCH",
                                      "REINSTALL",
                                      "REINSTALLMODE",
                                      "ALPHA",
                                      "BORDERSIDE",
                                      "BORDERTOP",
                                      "CAPTIONHEIGHT",
                                      "COLORBITS",
                                      "INTEL",
                                      "INTEL64",
                                      "MSIAMD64",
                                      "PHYSICALMEMORY",
                                      "SCREENY",
                                      "TEXTHEIGHT",
                                      "VIRTUALMEMORY",
                                      "AFTERREBOOT",
                                      "COSTINGCOMPLETE",
                                      "INSTALLED",
                                      "MSICHECKCRCS",
                                      "NOCOMPANYNAME",
                                      "NOUSERNAME",
                                      "OUTOFDISKSPACE",
                                      "OUTOFNORBDISKSPACE",
                                      "PRESELECTED",
                                      "PRIMARYVOLUMEPATH",
                                      "PRIMARYVOLUMESPACEAVAILABLE",
                                      "PRIMARYVOLUMESPACEREMAINING",
                                      "PRIMARYVOLUMESPACEREQUIRED",
                                      "PRODUCTLANGUAGE",
                                      "REPLACEINUSEFILES",
                                      "RESUME",
                                      "ROLLBACKDISABLED",
                                      "UILEVEL",
                                      "UPDATESTARTED",
                                      "UPGRADINGPRODUCTCODE",
                                      "VERSIONMSI",
                                      "ADMINPROPERTIES",
                                      "COMPANYNAME",
                                      "LOGONUSER",
                                      "MSIHIDDENPROPERTIES",
                                      "PIDKEY",
                                      "PRODUCTID",
                                      "USERLANGUAGEID",
                                      "USERNAME",
                                      "USERSID",
                                      "ADMINTOOLSFOLDER",
                                      "APPDATAFOLDER",
                                      "COMMONAPPDATAFOLDER",
                                      "COMMONFILES64FOLDER",
                                      "COMMONFILESFOLDER",
                                      "DESKTOPFOLDER",
                                      "FAVORITESFOLDER",
                                      "FONTSFOLDER",
                                      "LOCALAPPDATAFOLDER",
                                      "MYPICTURESFOLDER",
                                      "PERSONALFOLDER",
                                      "PROGRAMFILES64FOLDER",
                                      "PROGRAMFILESFOLDER",
                                      "PROGRAMMENUFOLDER",
                                      "SENDTOFOLDER",
                                      "STARTMENUFOLDER",
                                      "STARTUPFOLDER",
                                      "SYSTEM16FOLDER",
                                      "SYSTEM64FOLDER",
                                      "SYSTEMFOLDER",
                                      "TEMPFOLDER",
                                      "TEMPLATEFOLDER",
                                      "WINDOWSFOLDER",
                                      "WINDOWSVOLUME",
                                      "PATCHNEWPACKAGECODE",
                                      "PATCHNEWSUMMARYSUBJECT",
                                      "ARPHELPLINK",
                                      "ARPHELPTELEPHONE",
                                      "DISKPROMPT",
                                      "ISADMINPACKAGE",
                                      "LEFTUNI",
                                      "MANUFACTURER",
                                      "MediaSourceDir",
                                      "MSIINSTANCEGUID",
                                      "MSINEWINSTANCE",
                                      "PIDTEMPLATE",
                                      "PRODUCTCODE",
                                      "PRODUCTNAME",
                                      "PRODUCTSTATE",
                                      "PRODUCTVERSION",
                                      "UPGRADECODE",
                                      "ADMINUSER",
                                      "COMPUTERNAME",
                                      "MSINTPRODUCTTYPE",
                                      "MSINTSUITEBACKOFFICE",
                                      "MSINTSUITEDATACENTER",
                                      "MSINTSUITEENTERPRISE",
                                      "MSINTSUITESMALLBUSINESSRESTRICTED",
                                      "MSINTSUITEWEBSERVER",
                                      "MSINTSUITEPERSONAL",
                                      "MSINETASSEMBLYSUPPORT",
                                      "OLEADVTSUPPORT",
                                      "REDIRECTEDDLLSUPORT",
                                      "REMOTEADMINTS",
                                      "SERVICEPACKLEVEL",
                                      "SERVICEPACKLEVELMINOR",
                                      "SHAREDWINDOWS",
                                      "SHELLADVTSUPPORT",
                                      "SYSTEMLANGUAGEID",
                                      "TERMINALSERVER",
                                      "TTCSUPPORT",
                                      "VERSION9X",
                                      "VERSIONDATABASE",
                                      "VERSIONNT",
                                      "VERSIONNT64",
                                      "WINDOWSBUILD",
                                      "ORIGINALDATABASE",
                                      "SourceDir",
                                      "SRCDIR",
                                      "CLEANUPUNINSTALLROLLBACK",
                                      "CLIENTPROCESSID",
                                      "CLIENTUILEVEL",
                                      "CURRENTDIRECTORY",
                                      "DATABASE",
                                      "SUPPORTDIR",
                                      "PACKAGECODE",
                                      "PACKAGECODECHANGING",
                                      "SOURCEDIRPRODUCT"};

// "N: number" at `p`; false when the text does not have that form there.
bool ReadField(const std::string& t, size_t& p, int& index, int64_t& value) {
  // Accepts only a field index from 1 to 4 followed by a colon and a space. Anything else,
  // including text too short to hold those three characters, returns false and ends the caller's
  // loop, so f[0] in Accumulate is never written.
  if (p + 3 > t.size() || t[p] < '1' || t[p] > '4' || t[p + 1] != ':' || t[p + 2] != ' ') return false;
  index = t[p] - '0';
  size_t q = p + 3;
  // An optional leading minus is allowed, but at least one digit must follow or the field is
  // rejected, so "1: -" fails.
  bool negative = q < t.size() && t[q] == '-';
  if (negative) ++q;
  size_t digits = q;
  int64_t n = 0;
  while (q < t.size() && std::isdigit(static_cast<unsigned char>(t[q]))) n = n * 10 + (t[q++] - '0');
  if (q == digits) return false;
  value = negative ? -n : n;
  // Skips exactly one character after the digits, whatever it is; for "1: 2 2: 5", p lands on the
  // second "2". When the digits end the text, p becomes size + 1, and the next call fails its
  // length check.
  p = q + 1;  // the one separating character
  return true;
}

std::string Reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

// Each entry takes three CR LF-ended lines: the name, the value and the literal "$ex".
void AddTriple(std::string& out, const std::string& name, const std::string& value) {
  out += name + "\r\n" + value + "\r\n$ex\r\n";
}

}  // namespace

// Fields missing from the message stay 0, so a message without field 1 is handled as type 0, a
// reset. A repeated index overwrites the earlier value, and at most four fields are read. For
// example, "1: 0 2: 1000 3: 1" sets total to 1000 and direction to -1, and zeroes position and
// step.
void InstallerProgress::Accumulate(const std::string& text) {
  int64_t f[5] = {0, 0, 0, 0, 0};
  size_t p = 0;
  int index = 0;
  int64_t value = 0;
  for (int k = 0; k < 4 && ReadField(text, p, index, value); ++k) f[index] = value;
  switch (f[1]) {
    case 0:
      minimum = 0;
      // A zero field 2 keeps the previous total; a negative one counts by its magnitude.
      if (f[2] != 0) total = std::llabs(f[2]);
      position = 0;
      step = 0;
      // Field 3 equal to 1 makes the position run backwards; any other value runs it forwards.
      direction = f[3] == 1 ? -1 : 1;
      break;
    case 1:
      // Field 3 decides the step: 0 stops stepping, 1 sets the per-action-data step to field 2,
      // and other values leave the step unchanged.
      if (f[3] == 0) step = 0;
      if (f[3] == 1) step = f[2];
      break;
    case 2:
      // Moves by field 2 in the current direction; with direction -1 and field 2 of 50, the
      // position drops by 50. The result is not clamped to the minimum or the total.
      position += direction * f[2];
      break;
    case 3:
      // Grows the total by the magnitude of field 2 and leaves the position untouched.
      total += std::llabs(f[2]);
      break;
    // Message types 4 and above, and negative types, change nothing.
    default:
      break;
  }
}

std::string ActionStartText(const std::string& text) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return text;
  // For "Action 12:00:00: Name. Description", the first dot follows "Name", and substr(dot + 2)
  // gives "Description". When the dot is the last character, the result is empty.
  return dot + 2 <= text.size() ? text.substr(dot + 2) : std::string();
}

std::string PackedProductCode(const std::string& code) {
  std::string s = code;
  // Accepts the code braced (38 characters) or bare (36), with hyphens at offsets 8, 13, 18 and
  // 23; anything else gives an empty result. The hex digits themselves are not checked.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::string();
  // The first three groups are each reversed as a whole: "12345678" becomes "87654321" and "ABCD"
  // becomes "DCBA".
  std::string out = Reversed(s.substr(0, 8)) + Reversed(s.substr(9, 4)) + Reversed(s.substr(14, 4));
  // The last two groups are joined into 16 characters, and each adjacent pair is swapped, so
  // "0123" becomes "1032".
  const std::string rest = s.substr(19, 4) + s.substr(24, 12);
  for (size_t k = 0; k + 1 < rest.size(); k += 2) {
    out += rest[k + 1];
    out += rest[k];
  }
  return ToUpperAZ(out);
}

bool IsReservedPropertyName(const std::string& name) {
  for (const char* r : kReservedNames)
    if (EqualsNoCase(name, r)) return true;
  return false;
}

bool IsSecretVariable(const std::string& name, const std::string& secretList) {
  // Any name containing PASSWORD anywhere counts, for example "DB_PASSWORD_2".
  if (FindNoCase(name, "PASSWORD") != std::string::npos) return true;
  size_t start = 0;
  // The <= bound lets the item after the last separator be read; after it, start becomes size + 1
  // and the loop ends. Items are blank-trimmed and empty ones are skipped, so an empty list
  // matches nothing, and "KEY, TOKEN;" matches "token".
  while (start <= secretList.size()) {
    size_t end = secretList.find_first_of(";,", start);
    if (end == std::string::npos) end = secretList.size();
    const std::string item = TrimBlanks(secretList.substr(start, end - start));
    if (!item.empty() && EqualsNoCase(item, name)) return true;
    start = end + 1;
  }
  return false;
}

std::string MaskSecretVariables(const std::string& variablesText, const std::string& secretList) {
  TextList list = FromCommaText(variablesText);
  // Walks name/value pairs; a trailing unpaired name is kept. Names stay visible and only the
  // values are replaced.
  for (size_t k = 0; k + 1 < list.size(); k += 2)
    if (IsSecretVariable(list[k], secretList)) list[k + 1] = "*****";
  return ToCommaText(list, CommaRules::Variables);
}

std::string SourceListText(const InstallerCommandInput& in) {
  std::string l = in.dataFolder + ";" + in.packageFolder;
  return in.quoteSourceList ? "\"" + l + "\"" : l;
}

std::string InstallerCommandLine(const InstallerCommandInput& in) {
  // Every piece ends with one space, so the line keeps a trailing blank. Paths are quoted only
  // with quotePaths, while SOURCELIST follows its own quoteSourceList flag.
  auto path = [&](const char* name, const std::string& value) {
    return std::string(name) + "=" + (in.quotePaths ? "\"" + value + "\"" : value) + " ";
  };
  // ALLUSERS is always given: 1 for all users, otherwise an empty quoted value.
  std::string c = in.allUsers ? "ALLUSERS=1 " : "ALLUSERS=\"\" ";
  if (in.disableRollback) c += "DISABLEROLLBACK=1 ";
  if (in.disableRestartManager) c += "MSIRESTARTMANAGERCONTROL=Disable ";
  // The source block is shared by the removal and install lines: SRCDIR from the data folder,
  // SOURCELIST, MEDIAPACKAGEPATH and REBOOT=R.
  const std::string sources = path("SRCDIR", in.dataFolder) + "SOURCELIST=" + SourceListText(in) + " " +
                              path("MEDIAPACKAGEPATH", in.mediaPath) + "REBOOT=R ";
  // Patch is tested first and wins over install. Its line sets SRCDIR and SRCDIREX both from the
  // source folder and has no SOURCELIST, media path or REBOOT=R.
  if (in.patch) return "ADDLOCAL=ALL " + c + path("SRCDIR", in.sourceFolder) + path("SRCDIREX", in.sourceFolder);
  // A removal line has no target folder and no ARP entries.
  if (!in.install) return "REMOVE=ALL " + c + sources;
  std::string prefix;
  // For an installed product, a product that was advertised before and is not being advertised now
  // gets a local install with ADVERTISE cleared. Otherwise it gets a full reinstall in mode vomus.
  // A new product is either advertised or installed locally.
  if (in.productInstalled)
    prefix =
        !in.advertise && in.advertisedBefore ? "ADDLOCAL=ALL ADVERTISE=\"\" " : "REINSTALL=ALL REINSTALLMODE=vomus ";
  else
    prefix = in.advertise ? "ADVERTISE=ALL " : "ADDLOCAL=ALL ";
  // The target folder is always quoted, unlike the other paths, whatever quotePaths says.
  return prefix + c + "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 ARPINSTALLLOCATION=\"" +
         in.targetFolder + "\" " + sources;
}

std::string MediaPathOf(const std::string& dataFolder) {
  // The trailing backslash is dropped first so that the parent is the folder above:
  // "C:\Setup\Data\" gives "C:\Setup\", which becomes "\Setup\".
  std::string parent = ExtractFilePath(ExcludeTrailingBackslash(dataFolder));
  // The drive is removed only when the second character is a colon; other forms pass through
  // unchanged.
  if (parent.size() >= 2 && parent[1] == ':') parent.erase(0, 2);
  return parent;
}

HandOverResult HandOverFileText(const HandOverInput& in, const std::function<bool(const std::string&)>& exists) {
  HandOverResult r;
  // Written in this order: SourceDir, then SRCDIREX for a patch or MEDIAPACKAGEPATH otherwise,
  // then each property pair, then the variables. Properties are not checked against the reserved
  // names; variables are.
  AddTriple(r.text, "SourceDir", in.patch ? in.sourceFolder : in.dataFolder);
  if (in.patch)
    AddTriple(r.text, "SRCDIREX", in.sourceFolder);
  else
    AddTriple(r.text, "MEDIAPACKAGEPATH", in.mediaPath);
  const TextList properties = FromCommaText(in.propertyText);
  for (size_t k = 0; k + 1 < properties.size(); k += 2) {
    std::string value = ExpandPathText(properties[k + 1]);
    // a removal: a path of the first installation that is gone is handed over as the data folder
    if (!in.install && !in.patch && value.size() >= 2 && value[1] == ':' && !exists(value)) value = in.dataFolder;
    AddTriple(r.text, properties[k], value);
  }
  const TextList variables = FromCommaText(in.variablesText);
  for (size_t k = 0; k + 1 < variables.size(); k += 2) {
    const std::string& name = variables[k];
    // SILENT and TITLE are read before the reserved check, and a later duplicate overrides an
    // earlier one. Neither name is in the table, so both are still written as triples.
    if (EqualsNoCase(name, "SILENT")) r.quiet = EqualsNoCase(variables[k + 1], "TRUE");
    if (EqualsNoCase(name, "TITLE")) r.title = variables[k + 1];
    if (IsReservedPropertyName(name)) continue;
    AddTriple(r.text, name, ExpandPathText(variables[k + 1]));
  }
  return r;
}

TextList InstallerLogHeader(const LogHeaderInput& in) {
  // Always sixteen lines, the last one empty. Values appear as given, with no masking done here.
  return {"=== " + in.caption + ": Applying Changes @" + in.timeText + " ===",
          "*** Variables ***",
          in.variablesText,
          "*** Properties ***",
          in.propertyText,
          "*** MSI Database ***",
          in.package,
          "*** GUID ***",
          in.productCode,
          "*** Data Directory ***",
          in.dataFolder,
          "*** Media Directory ***",
          in.mediaPath,
          "*** MSI Directory ***",
          in.shortPackageFolder,
          ""};
}

std::string TrimMessageEnd(std::string text) {
  // Strips any mix of spaces, CR, LF, tabs and periods from the end only: "Access denied.\r\n"
  // becomes "Access denied", and inner periods stay.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.' ||
                           text.back() == '\t'))
    text.pop_back();
  return text;
}

std::string DropSingleFinalPeriod(std::string text) {
  size_t dot = text.find('.');
  // Acts only when the first period is also the last character: "Failed." becomes "Failed", but
  // "v1.2 failed." is left unchanged.
  if (dot != std::string::npos && dot + 1 == text.size()) text.pop_back();
  return text;
}

// Cycles by length: fewer than three dots gain one more, and three or more restart at a single
// dot.
std::string NextBusyDots(const std::string& dots) { return dots.size() >= 3 ? "." : dots + "."; }

}  // namespace vornik
