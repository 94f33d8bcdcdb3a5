/*
 * Checks a Windows Installer package while a setup is built. The file must start with the
 * compound-file signature. Where libmsi is compiled in, the package must also open read-only and
 * its table list must be readable. AllTableTexts gathers every field text into one string.
 * CheckInstallerPackage then warns for each "A"-prefixed property name found nowhere in that
 * string. Errors return early, but warnings never stop the build.
 */
#include "builder/package_check.h"

#include <fstream>

#ifdef ZEL_HAVE_LIBMSI
#include <libmsi.h>
#endif

namespace vornik {

namespace {

// An installer database is a compound file.
const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

#ifdef ZEL_HAVE_LIBMSI
// Holds one GObject reference and releases it when it leaves scope, so each early return frees the
// query, record or database.
template <typename T>
struct GObjectRef {
  T* p = nullptr;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

// Takes ownership of `e` and frees it after copying its message; a null error or message gives
// "unknown reason".
std::string Message(GError* e) {
  std::string text = e && e->message ? e->message : "unknown reason";
  if (e) g_error_free(e);
  return text;
}

// Every text of every table, one after another.
bool AllTableTexts(LibmsiDatabase* db, std::string& texts, std::string& error) {
  std::vector<std::string> tables;
  {
    GError* e = nullptr;
    // Only the table list must be readable; failing here fails the whole check.
    GObjectRef<LibmsiQuery> q{libmsi_query_new(db, "SELECT `Name` FROM `_Tables`", &e)};
    if (!q.p || !libmsi_query_execute(q.p, nullptr, &e)) {
      error = Message(e);
      return false;
    }
    for (;;) {
      GObjectRef<LibmsiRecord> r{libmsi_query_fetch(q.p, nullptr)};
      if (!r.p) break;
      gchar* name = libmsi_record_get_string(r.p, 1);
      if (name) tables.push_back(name);
      g_free(name);
    }
    libmsi_query_close(q.p, nullptr);
  }
  for (const std::string& table : tables) {
    GObjectRef<LibmsiQuery> q{libmsi_query_new(db, ("SELECT * FROM `" + table + "`").c_str(), nullptr)};
    // A table that cannot be queried is skipped, so its texts are simply absent from the search.
    if (!q.p || !libmsi_query_execute(q.p, nullptr, nullptr)) continue;
    for (;;) {
      GObjectRef<LibmsiRecord> r{libmsi_query_fetch(q.p, nullptr)};
      if (!r.p) break;
      const guint fields = libmsi_record_get_field_count(r.p);
      // Record fields are numbered from 1, so the loop runs from 1 up to and including the count.
      for (guint f = 1; f <= fields; ++f) {
        if (libmsi_record_is_null(r.p, f)) continue;
        gchar* text = libmsi_record_get_string(r.p, f);
        // Every text ends in a newline and the later lookup is a substring search, so a name
        // counts as named wherever it appears inside any value.
        if (text) texts += std::string(text) + "\n";
        g_free(text);
      }
    }
    libmsi_query_close(q.p, nullptr);
  }
  return true;
}
#endif

}  // namespace

PackageCheck CheckInstallerPackage(const std::string& path, const std::vector<std::string>& properties) {
  PackageCheck c;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  // A file shorter than eight bytes fails here, before the signature comparison.
  if (!in || !in.read(reinterpret_cast<char*>(head), sizeof head)) {
    c.error = "cannot read the Windows Installer package";
    return c;
  }
  if (!std::equal(std::begin(head), std::end(head), std::begin(kCompoundSignature))) {
    c.error = "not a Windows Installer package (it is not an installer database)";
    return c;
  }
#ifdef ZEL_HAVE_LIBMSI
  GError* e = nullptr;
  GObjectRef<LibmsiDatabase> db{libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &e)};
  if (!db.p) {
    c.error = "the Windows Installer package does not open: " + Message(e);
    return c;
  }
  std::string texts, error;
  if (!AllTableTexts(db.p, texts, error)) {
    c.error = "the Windows Installer package's tables cannot be read: " + error;
    return c;
  }
  // Set only once the tables were listed. Without libmsi it stays false and no warnings are
  // produced.
  c.tablesRead = true;
  // a statement's "A" property says whether it ran: a package that reads none of them ignores
  // the statement; its "P" values are read as the package needs them
  for (const std::string& name : properties)
    if (name.rfind("A", 0) == 0 && texts.find(name) == std::string::npos)
      c.warnings.push_back("the package does not name the installer property " + name +
                           " that the script publishes (no condition or table reads it: the statement is ignored)");
#else
  (void)properties;
#endif
  // Without libmsi, any file with the signature passes with an empty error.
  return c;
}

}  // namespace vornik
