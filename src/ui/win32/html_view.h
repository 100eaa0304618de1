// HtmlView: shows the start window's or the license's text as HTML in the
// system's web-browser control, hosted in a child window laid over the dialog's
// text control. When the browser cannot be used (none, too old a system, or no
// document within 10 seconds) the text goes into the control itself as plain
// text. The browser is switched offline and is given only the document built
// here, so the view never reaches the network.
#pragma once

#include <windows.h>

struct IWebBrowser2;
class BrowserSite;

class HtmlView {
 public:
  HtmlView() = default;
  ~HtmlView() { Destroy(); }
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  // Shows text over control (its parent is the dialog). instance holds the
  // window class; none means the module. The text need live only for the call.
  void ShowText(HINSTANCE instance, HWND control, const char* text);
  // Destroys the view's window and its browser; the control stays as it is.
  void CloseView();
  // The end of the view's use: OLE is given back when this view started it.
  void Destroy();
  // True when the last text reached the browser.
  bool Loaded() const { return loaded_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void BuildBrowser(HWND window);
  void CloseBrowser();
  void Resize(int width, int height);
  void LoadHtml(const char* text);

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  BrowserSite* site_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  const char* text_ = nullptr;  // only while the window is being created
  bool oleStarted_ = false;
  bool loaded_ = false;
};
