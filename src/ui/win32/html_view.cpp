// The HTML view on Win32: the view's window, the browser's life in it and the
// document load with its time limit. The document itself is built by the
// portable BuildHtmlDocument.
#include "ui/win32/html_view.h"

#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>

#include <cstring>

#include "ui/html_document.h"
#include "ui/html_text.h"
#include "ui/win32/browser_site.h"
#include "ui/win32/dialog.h"

namespace {

const char kClassName[] = "ZubHtmlClassName";
constexpr UINT kClassStyle = 0x828;  // double clicks, own device context, save bits
static_assert(kClassStyle == (CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS));
constexpr DWORD kLoadLimit = 10000;  // ms to wait for the browser's document
constexpr DWORD kIdleWait = 20;      // ms to sleep while no message waits

struct OsVersion {
  DWORD platform, major, build;
};

OsVersion Version() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return {VER_PLATFORM_WIN32_NT, 5, 0};
  return {info.dwPlatformId, info.dwMajorVersion, info.dwBuildNumber & 0xFFFF};
}

// The document in UTF-8 with its byte-order mark, or (when a conversion fails,
// or on early Windows 9x) in the text's own code page.
HGLOBAL EncodeDocument(HtmlDocument& doc) {
  const char* bytes = doc.text;
  // length is the text's strlen, so neither form carries a terminating zero into the block; the
  // block holds exactly the document's bytes.
  int length = int(strlen(doc.text));
  char* utf8 = nullptr;
  // Only a document with a character-set position is re-encoded; otherwise its bytes go out as
  // they are. Example: five characters in the ANSI code page with one accented letter become five
  // UTF-16 units, six UTF-8 bytes, and nine bytes with the three-byte mark in front.
  if (doc.charsetAt >= 0) {
    int wide = MultiByteToWideChar(CP_ACP, 0, doc.text, length, nullptr, 0);
    wchar_t* units = wide > 0 ? new wchar_t[size_t(wide)] : nullptr;
    if (units != nullptr && MultiByteToWideChar(CP_ACP, 0, doc.text, length, units, wide) == wide) {
      int size = WideCharToMultiByte(CP_UTF8, 0, units, wide, nullptr, 0, nullptr, nullptr);
      if (size > 0) {
        utf8 = new char[size_t(size) + 3];
        if (WideCharToMultiByte(CP_UTF8, 0, units, wide, utf8 + 3, size, nullptr, nullptr) == size) {
          utf8[0] = char(0xEF), utf8[1] = char(0xBB), utf8[2] = char(0xBF);
          bytes = utf8;
          length = size + 3;
        } else {
          delete[] utf8;
          utf8 = nullptr;
        }
      }
    }
    delete[] units;
    // A character set that does not exist: the browser then takes its default.
    if (utf8 == nullptr) doc.text[doc.charsetAt] = '_';
  }
  // GHND gives a movable, zero-filled block, which LoadHtml hands to a stream.
  HGLOBAL block = GlobalAlloc(GHND, SIZE_T(length));
  if (block != nullptr) {
    void* target = GlobalLock(block);
    memcpy(target, bytes, size_t(length));
    GlobalUnlock(block);
  }
  delete[] utf8;
  return block;
}

// One waiting message, if there is one; else a short sleep until one comes.
void PumpOrWait() {
  MSG msg;
  // Peeking first means GetMessageA runs only when a message is already there.
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&msg, nullptr, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return;
  }
  // Sleeps at most kIdleWait ms, or less when input arrives, so LoadHtml's loop rechecks the
  // document and its time limit often.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleWait, QS_ALLINPUT);
}

}  // namespace

void HtmlView::ShowText(HINSTANCE instance, HWND control, const char* text) {
  if (instance == nullptr) instance = GetModuleHandleA(nullptr);
  // OLE and the common controls are started once per view; Destroy gives OLE back.
  if (!oleStarted_) {
    OleInitialize(nullptr);
    InitCommonControlsLibrary();
    oleStarted_ = true;
  }
  // Set again only by LoadHtml, which runs inside CreateWindowExA through WM_CREATE and
  // BuildBrowser.
  loaded_ = false;
  ::ShowWindow(control, SW_HIDE);
  WNDCLASSA windowClass = {};
  windowClass.style = kClassStyle;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  instance_ = instance;
  // The text reaches BuildBrowser through this member during window creation and is dropped right
  // after, since it need live only for this call.
  text_ = text;
  HWND parent = GetParent(control);
  RECT r;
  GetWindowRect(control, &r);
  // The control's screen rectangle, both corners, is turned into the parent's client coordinates.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  // Destroying an earlier view runs its WM_DESTROY, which releases its browser and clears window_.
  if (window_ != nullptr) DestroyWindow(window_);
  // The dialog is shown before the browser is waited for, so that it can be
  // moved, repainted and answered meanwhile.
  if (!::IsWindowVisible(parent)) ::ShowWindow(parent, SW_SHOWNORMAL);
  // The view is one pixel narrower on each side than the control: a control from x 10 to 210 gives
  // a window at 11, 198 wide. window_ is set by BuildBrowser, not from this result.
  CreateWindowExA(0, kClassName, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2, r.bottom - r.top, parent,
                  nullptr, instance, this);
  text_ = nullptr;
  if (window_ != nullptr) {
    ::ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
  }
  // loaded_ is true only when the document's Load succeeded.
  if (loaded_) return;
  // The plain-text fallback in the dialog's own control.
  if (window_ != nullptr) DestroyWindow(window_);
  ::ShowWindow(control, SW_SHOW);
  size_t length = strlen(text);
  // The buffer is sized by HtmlBufferSize so PlainToHtml can grow the text in place; plain input
  // is made HTML first, so every text reaches HtmlToPlain as HTML.
  size_t capacity = HtmlBufferSize(length);
  char* buffer = new char[capacity];
  memcpy(buffer, text, length + 1);
  if (!IsHtml(buffer)) PlainToHtml(buffer, capacity);
  char* plain = HtmlToPlain(buffer);
  SetWindowTextA(control, plain);
  delete[] plain;
  delete[] buffer;
}

void HtmlView::CloseView() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void HtmlView::Destroy() {
  CloseView();
  if (oleStarted_) OleUninitialize();
  // Cleared so a later Destroy, such as the destructor's after an explicit call, does not give OLE
  // back twice.
  oleStarted_ = false;
}

LRESULT CALLBACK HtmlView::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The view pointer comes from ShowText's CreateWindowExA; messages before WM_NCCREATE find none
  // and go straight to DefWindowProcA.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view != nullptr) {
    switch (message) {
      case WM_CREATE:
        view->BuildBrowser(window);
        break;
      case WM_SIZE:
        view->Resize(LOWORD(lParam), HIWORD(lParam));
        break;
      // The order matters: the browser interface goes first, then CloseBrowser closes the OLE
      // object held by the site, then the site. A null browser_ also ends LoadHtml's wait.
      case WM_DESTROY:
        if (view->browser_ != nullptr) view->browser_->Release();
        view->browser_ = nullptr;
        view->CloseBrowser();
        if (view->site_ != nullptr) view->site_->Release();
        view->site_ = nullptr;
        // window_ is cleared only when it still names this window.
        if (view->window_ == window) view->window_ = nullptr;
        break;
    }
  }
  // Every message, handled or not, also gets the default handling.
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlView::BuildBrowser(HWND window) {
  OsVersion version = Version();
  // On these systems no site is made and window_ stays unset, so browser_ stays null and ShowText
  // falls back to plain text.
  if (version.platform == VER_PLATFORM_WIN32_NT && version.major <= 4) return;  // NT 4.0 and earlier
  window_ = window;
  site_ = new BrowserSite(window);
  CLSID id;
  // When the string form is refused, the name is looked up as a ProgID; any failure here leaves
  // browser_ null.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &id)) &&
      FAILED(CLSIDFromProgID(L"Shell.Explorer", &id)))
    return;
  IUnknown* browser = nullptr;
  if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&browser))) ||
      browser == nullptr)
    return;
  site_->SetBrowser(browser);
  browser->Release();
  IOleObject* object = nullptr;
  if (SUCCEEDED(browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    object->SetClientSite(static_cast<IOleClientSite*>(site_));
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(browser->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      persist->Release();
    }
    auto* client = static_cast<IOleClientSite*>(site_);
    // The browser is shown, activated in place, then UI-activated, each time in the site's
    // rectangle.
    object->DoVerb(OLEIVERB_SHOW, nullptr, client, 0, window, site_->Rect());
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client, 0, window, site_->Rect());
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, client, 0, window, site_->Rect());
    object->Release();
  }
  IWebBrowser2* web = nullptr;
  if (SUCCEEDED(browser->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&web))) && web != nullptr) {
    browser_ = web;
    // Offline, so the browser does not go to the network.
    browser_->put_Offline(VARIANT_TRUE);
  }
  LoadHtml(text_);
}

void HtmlView::CloseBrowser() {
  if (site_ == nullptr) return;
  IUnknown* browser = site_->Browser();
  if (browser == nullptr) return;
  IOleObject* object = nullptr;
  if (SUCCEEDED(browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(browser->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  site_->SetBrowser(nullptr);
}

void HtmlView::Resize(int width, int height) {
  if (site_ == nullptr) return;
  // The site's rectangle becomes the whole client area and is given as both the position and the
  // clip rectangle.
  RECT* r = site_->Rect();
  *r = {0, 0, width, height};
  IUnknown* browser = site_->Browser();
  IOleInPlaceObject* inPlace = nullptr;
  if (browser != nullptr &&
      SUCCEEDED(browser->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->SetObjectRects(r, r);
    inPlace->Release();
  }
}

void HtmlView::LoadHtml(const char* text) {
  if (browser_ == nullptr || text == nullptr) return;
  VARIANT none;
  VariantInit(&none);
  // Navigating to a blank page makes the browser create a document that get_Document can later
  // return.
  BSTR blank = SysAllocString(L"about:blank");
  browser_->Navigate(blank, &none, &none, &none, &none);
  SysFreeString(blank);
  OsVersion version = Version();
  // utf8 is false only on the 9x family below build 1998; NT systems and a failed version query
  // take UTF-8.
  bool utf8 = !(version.platform == VER_PLATFORM_WIN32_WINDOWS && version.build < 1998);
  HtmlDocument doc = BuildHtmlDocument(text, utf8);
  HGLOBAL block = EncodeDocument(doc);
  // EncodeDocument copied the text into the block, so the built document is freed at once.
  delete[] doc.text;
  if (block == nullptr) return;
  IStream* stream = nullptr;
  // With fDeleteOnRelease TRUE the stream owns the block from here and frees it at its release;
  // only when no stream was made is the block freed by hand.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
    GlobalFree(block);
    return;
  }
  IDispatch* document = nullptr;
  // The unsigned difference stays right across the tick counter's wrap: start 0xFFFFFF00 and now
  // 0x00000100 give 512 ms.
  DWORD start = GetTickCount();
  for (;;) {
    if (SUCCEEDED(browser_->get_Document(&document)) && document != nullptr) break;
    // A failed call may leave a value behind; it is reset so that it is not used after the loop.
    document = nullptr;
    if (GetTickCount() - start >= kLoadLimit || browser_ == nullptr) break;
    PumpOrWait();
    if (browser_ == nullptr) break;  // the window went while messages were served
  }
  if (document != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      // The fresh document is emptied and then filled from the stream; only a successful Load
      // marks the text as shown.
      loaded_ = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}
