// The browser's host object.
#include "ui/win32/browser_site.h"

// The new object gets its reference before the old one is released, so passing the current browser
// again cannot free it in between.
void BrowserSite::SetBrowser(IUnknown* browser) {
  if (browser != nullptr) browser->AddRef();
  if (browser_ != nullptr) browser_->Release();
  browser_ = browser;
}

// IUnknown is answered with the IOleClientSite pointer, the same one that interface gets; each
// successful answer adds a reference for the caller.
STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  // The count is read before the delete, because the member is gone afterwards.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP BrowserSite::GetContainer(IOleContainer** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::GetWindow(HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = window_;
  // The handle is written even when the window no longer exists; only the result tells the two
  // apart.
  return IsWindow(window_) ? S_OK : S_FALSE;
}

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) {
  // The frame handed out is this object itself, with a reference of its own for the caller.
  if (frame != nullptr) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
  }
  if (document != nullptr) *document = nullptr;
  // Starts at zero, so a failed GetClientRect yields an empty rectangle; position and clip are
  // both the whole client area.
  RECT client = {0, 0, 0, 0};
  GetClientRect(window_, &client);
  if (position != nullptr) *position = client;
  if (clip != nullptr) *clip = client;
  if (info != nullptr) {
    info->cb = sizeof(OLEINPLACEFRAMEINFO);
    // On 32-bit builds the structure must be 20 bytes.
    static_assert(sizeof(OLEINPLACEFRAMEINFO) == 20 || sizeof(void*) == 8);
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // Every name is unknown; the first requested id is marked so.
  if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
