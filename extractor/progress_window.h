// The small window that shows the unpacking: a caption, a line of text and a bar. It lives on
// the thread that makes it; the unpacking thread moves the bar through Post.
#pragma once

#include <windows.h>

#include <string>

namespace vornik::extractor {

class ProgressWindow {
 public:
  // Shows the window centred on the screen (none when it cannot be made).
  explicit ProgressWindow(const std::wstring& caption);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  HWND Handle() const { return window_; }
  // From any thread: the share done, in thousandths.
  void Post(unsigned perMille) const;
  // From any thread: ends RunUntilClosed.
  void Close() const;
  // Pumps the thread's messages until Close.
  void RunUntilClosed();

 private:
  HWND window_ = nullptr;
};

}  // namespace vornik::extractor
