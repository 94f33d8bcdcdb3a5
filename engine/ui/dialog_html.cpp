// The HTML viewer: a page shown as its text, and the page's meta refresh.
#include <windows.h>
// (the rich edit header needs the Windows header first)

#include <richedit.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "engine/common/system_library.h"
#include "engine/ui/dialog_internal.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik::dialogs {

namespace {

// The text of an HTML page: tags left out, paragraphs and line breaks as lines, the
// common character entities decoded.
std::string Attribute(const std::string& html, size_t tag, const std::string& name);

// Characters as a rich edit counts them: a line break is one.
LONG RichPosition(const std::string& text) {
  LONG n = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) ++n;
  return n;
}

// Walks the page once, copying text; when `links` is given, each anchor records where its text
// starts and ends in the output so far.
std::string HtmlText(const std::string& html, std::vector<HtmlLink>* links = nullptr) {
  std::string text;
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      size_t end = html.find('>', i);
      // A '<' with no '>' after it ends the text there.
      if (end == std::string::npos) break;
      // Only the first six characters after '<' are lowered and compared, which is enough for
      // "script" and "style".
      std::string tag = ToLowerAZ(html.substr(i + 1, std::min<size_t>(end - i - 1, 6)));
      // An anchor with an href opens a link whose end stays -1 until a "/a" tag closes the last
      // open one.
      if (links && tag.rfind("a ", 0) == 0) {
        std::string href = Attribute(html, i, "href");
        if (!href.empty()) links->push_back({RichPosition(text), -1, href});
      } else if (links && tag.rfind("/a", 0) == 0 && !links->empty() && links->back().end < 0) {
        links->back().end = RichPosition(text);
      }
      // These are prefix tests, so "h" matches every tag whose name starts with h.
      bool block = tag.rfind("br", 0) == 0 || tag.rfind("p", 0) == 0 || tag.rfind("/p", 0) == 0 ||
                   tag.rfind("li", 0) == 0 || tag.rfind("h", 0) == 0 || tag.rfind("/h", 0) == 0 ||
                   tag.rfind("div", 0) == 0 || tag.rfind("tr", 0) == 0;
      bool hidden = tag.rfind("script", 0) == 0 || tag.rfind("style", 0) == 0 || tag.rfind("title", 0) == 0;
      if (hidden) {
        // A hidden element is skipped up to the '>' of its closing tag, searched
        // case-insensitively; with no closing tag the rest of the page is dropped.
        size_t close = FindNoCase(html, "</" + tag.substr(0, tag.find_first_of(" >")), end);
        end = close == std::string::npos ? html.size() - 1 : html.find('>', close);
        if (end == std::string::npos) break;
      }
      // A block tag starts a new line only after text that does not already end one, so no empty
      // lines appear.
      if (block && !text.empty() && text.back() != '\n') text += "\r\n";
      i = end + 1;
    } else if (html[i] == '\r' || html[i] == '\n' || html[i] == '\t') {
      // CR, LF and tab become one space unless the text already ends in a space or line end; plain
      // spaces are copied as they are.
      if (!text.empty() && text.back() != ' ' && text.back() != '\n') text += ' ';
      ++i;
    } else if (html[i] == '&') {
      // Only these six entities are decoded; any other '&' is copied unchanged.
      static const std::pair<const char*, char> kEntities[] = {{"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
                                                               {"&quot;", '"'}, {"&nbsp;", ' '}, {"&#39;", '\''}};
      bool done = false;
      for (const auto& e : kEntities)
        if (html.compare(i, strlen(e.first), e.first) == 0) {
          text += e.second;
          i += strlen(e.first);
          done = true;
          break;
        }
      if (!done) text += html[i++];
    } else {
      text += html[i++];
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The value of attribute `name` of the tag that starts at `tag` (quotes optional).
std::string Attribute(const std::string& html, size_t tag, const std::string& name) {
  size_t end = html.find('>', tag);
  size_t at = FindNoCase(html, name + "=", tag);
  // The name must appear before the tag's own '>', e.g. `<a href="x.htm">` gives x.htm.
  if (at == std::string::npos || at > end) return {};
  at += name.size() + 1;
  char quote = html[at] == '"' || html[at] == '\'' ? html[at++] : 0;
  // An unquoted value stops at a space or '>'; a quote that never closes takes the rest of the
  // page.
  size_t stop = quote ? html.find(quote, at) : html.find_first_of(" >", at);
  return html.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

std::string PageTitle(const std::string& html) {
  size_t at = FindNoCase(html, "<title>");
  if (at == std::string::npos) return {};
  // Skips the 7 characters of "<title>"; with no closing tag the title runs to the end of the
  // page, trimmed.
  at += 7;
  size_t end = FindNoCase(html, "</title>", at);
  return TrimBlanks(html.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target of a meta refresh as a file path: %xx decoded (from the first "%" on, unless the
// text starts with it; an invalid pair ends the decoding), a file URL made a path.
std::string RefreshTarget(std::string t) {
  size_t percent = t.find('%');
  // Decoding runs only when a '%' appears after the first character: "a%20b.htm" gives "a b.htm",
  // while "%41.htm" stays as it is.
  if (percent != std::string::npos && percent > 0) {
    std::string out = t.substr(0, percent);
    size_t i = percent;
    while (i < t.size()) {
      if (t[i] != '%') {
        out += t[i++];
        continue;
      }
      int high = i + 1 < t.size() ? Hex(t[i + 1]) : -1, low = i + 2 < t.size() ? Hex(t[i + 2]) : -1;
      // A bad or cut-off pair copies the rest unchanged: "a%zzb" stays "a%zzb".
      if (high < 0 || low < 0) {
        out += t.substr(i);
        break;
      }
      out += char(high * 16 + low);
      i += 3;
    }
    t = out;
  }
  if (t.find('/') != std::string::npos) {
    size_t at = FindNoCase(t, "file:///");
    if (at != std::string::npos)
      t.erase(at, 8);
    else if ((at = FindNoCase(t, "file://")) != std::string::npos)
      t.erase(at, 7);
    std::replace(t.begin(), t.end(), '|', ':');
    std::replace(t.begin(), t.end(), '/', '\\');
  }
  return t;
}

// The page's meta refresh, when it has one: delay in seconds and target.
bool FindMetaRefresh(const std::string& html, int& delay, std::string& target) {
  // The first meta tag with http-equiv refresh decides the result, whatever its content.
  for (size_t at = FindNoCase(html, "<meta"); at != std::string::npos; at = FindNoCase(html, "<meta", at + 5)) {
    if (!EqualsNoCase(Attribute(html, at, "http-equiv"), "refresh")) continue;
    std::string content = Attribute(html, at, "content");
    size_t semicolon = content.find(';');
    // "5; url=next.htm" gives delay 5 and target next.htm; a delay that is not a number counts as
    // 0.
    delay = ToInt32Def(TrimBlanks(content.substr(0, semicolon)), 0);
    // Content with no ';' sets only the delay and reports no refresh.
    if (semicolon == std::string::npos) return false;
    std::string rest = TrimBlanks(content.substr(semicolon + 1));
    if (StartsWithNoCase(rest, "url=")) rest = rest.substr(4);
    target = rest;
    return !target.empty();
  }
  return false;
}

bool FileThere(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool LoadHtmlPage(DialogControl& c, const std::string& path) {
  std::string html;
  // An unreadable file leaves the viewer and its links as they were.
  if (!ReadFileBytes(path, html)) return false;
  c.links.clear();
  SetControlText(c, HtmlText(html, &c.links));
  c.page = path;
  // links are marked in the text; a click on one reports its target
  if (c.hwnd) {
    // The event mask is set to link notifications only, so clicks on marked text reach the dialog.
    SendMessageA(c.hwnd, EM_SETEVENTMASK, 0, ENM_LINK);
    for (const HtmlLink& link : c.links) {
      // A link that was never closed gets an empty range and so no marking.
      CHARRANGE range{link.start, link.end < 0 ? link.start : link.end};
      SendMessageA(c.hwnd, EM_EXSETSEL, 0, LPARAM(&range));
      CHARFORMAT2A format{};
      format.cbSize = sizeof format;
      format.dwMask = CFM_LINK | CFM_UNDERLINE | CFM_COLOR;
      format.dwEffects = CFE_LINK | CFE_UNDERLINE;
      format.crTextColor = RGB(0, 0, 204);
      SendMessageA(c.hwnd, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
    }
    // Clears the selection left by the marking loop.
    CHARRANGE none{0, 0};
    SendMessageA(c.hwnd, EM_EXSETSEL, 0, LPARAM(&none));
  }
  int delay = 0;
  std::string target;
  if (FindMetaRefresh(html, delay, target) && c.HasEvent("OnMetaRefresh")) {
    // the refresh goes on only to a file that is there
    target = RefreshTarget(target);
    // Relative means shorter than two characters, or neither a drive colon second nor a leading
    // backslash; such targets resolve against the dialog folder, not the page's folder.
    bool relative = target.size() < 2 || (target[1] != ':' && target[0] != '\\');
    if (relative) target = DialogFolder() + target;
    if (FileThere(target)) {
      TPoolTemplate& d = *c.dialog;
      // Recording the page lets MetaTimerFired drop the refresh when another page was loaded
      // meanwhile.
      d.metaViewer = &c;
      d.metaPage = path;
      d.metaTarget = target;
      // A negative delay fires at once; the same timer id replaces any refresh still pending.
      SetTimer(d.hwnd, kMetaTimer, UINT(std::max(delay, 0)) * 1000, nullptr);
    }
  }
  return true;
}

void HotSpotClicked(DialogControl& c, const std::string& url) {
  size_t colon = url.find(':');
  bool local = colon == std::string::npos || colon < 2 || FindNoCase(url, "FILE:") != std::string::npos;
  if (local) {
    // Only the first 255 characters are used; the first space, or else the first '?', splits file
    // from parameters: "setup.exe /s" gives setup.exe and "/s".
    std::string head = url.substr(0, 255), file = head, parameters;
    size_t stop = head.find(' ');
    if (stop == std::string::npos) stop = head.find('?');
    if (stop != std::string::npos) {
      file = head.substr(0, stop);
      parameters = head.substr(stop + 1);
    }
    if (StartsWithNoCase(file, "file:///"))
      file = file.substr(8);
    else if (StartsWithNoCase(file, "file://"))
      file = file.substr(7);
    std::replace(file.begin(), file.end(), '/', '\\');
    // A relative file resolves against the folder of the page now shown.
    if (file.size() < 2 || (file[1] != ':' && file[0] != '\\')) file = ExtractFilePath(c.page) + file;
    std::string extension = ToUpperAZ(ExtractFileExt(file));
    if (extension == ".WAV") {
      using PlayFn = BOOL(WINAPI*)(const char*, HMODULE, DWORD);
      static PlayFn play = LibraryFunction<PlayFn>(LoadSystemLibrary("winmm.dll"), "PlaySoundA");
      if (play) play(file.c_str(), nullptr, 0x00020001);  // SND_FILENAME | SND_ASYNC
      return;
    }
    if (extension == ".EXE") {
      // The command line is the file and parameters joined by a space, unquoted; the process is
      // not waited for, and both of its handles are closed at once.
      std::string command = file + " " + parameters;
      STARTUPINFOA si{};
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESHOWWINDOW;
      si.wShowWindow = SW_SHOWNORMAL;
      PROCESS_INFORMATION pi{};
      if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
      return;
    }
    LoadHtmlPage(c, file);  // the viewer follows the link
    return;
  }
  // Matched anywhere in the link, case-insensitively; the shell opens it with the dialog as owner.
  if (FindNoCase(url, "MAILTO:") != std::string::npos || FindNoCase(url, "HTTP:") != std::string::npos) {
    ShellExecuteA(c.dialog->hwnd, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  // Any other link is read as a path relative to the page's folder.
  std::string target = url;
  std::replace(target.begin(), target.end(), '/', '\\');
  LoadHtmlPage(c, ExtractFilePath(c.page) + target);
}

void MetaTimerFired(TPoolTemplate& d) {
  // The timer runs once: it is killed and the pending viewer cleared before anything else.
  KillTimer(d.hwnd, kMetaTimer);
  DialogControl* viewer = d.metaViewer;
  d.metaViewer = nullptr;
  // a page changed in between makes the refresh do nothing
  if (!viewer || viewer->page != d.metaPage) return;
  std::string html;
  // An unreadable target ends the refresh; otherwise the page loads, which may start a new
  // refresh, and its title becomes the dialog's caption.
  if (!ReadFileBytes(d.metaTarget, html)) return;
  LoadHtmlPage(*viewer, d.metaTarget);
  SetWindowTextA(d.hwnd, PageTitle(html).c_str());
}

}  // namespace vornik::dialogs
