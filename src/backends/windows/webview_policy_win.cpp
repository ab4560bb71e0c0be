/*
 * Applies the same settings to each new web view. It sets a default background and turns off
 * developer tools and the status bar. It then adds three handlers: one cancels navigations to
 * pages that is_own_page rejects, one cancels every frame navigation, and one marks every
 * new-window request handled so that no window opens. A single token is overwritten by each
 * registration, so nothing here removes the handlers.
 */
#include "backends/windows/webview_policy_win.h"

#include "backends/windows/com_callback_win.h"
#include "shell/bridge.h"

namespace kavelo::win_backend {

namespace {

void set_background(ICoreWebView2Controller* controller, const platform::WindowConfig& c) {
  Com<ICoreWebView2Controller2> controller2;
  // A runtime without the second controller interface keeps its default background.
  if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller2, controller2.put_void())) || !controller2) return;
  // The background is opaque white unless the window is transparent (all zero) or names a colour;
  // the struct's order is alpha, red, green, blue.
  COREWEBVIEW2_COLOR color{255, 255, 255, 255};
  if (c.transparent) {
    color = COREWEBVIEW2_COLOR{0, 0, 0, 0};
  } else if (c.background) {
    color = COREWEBVIEW2_COLOR{c.background->a, c.background->r, c.background->g, c.background->b};
  }
  controller2->put_DefaultBackgroundColor(color);
}

void refuse_foreign_navigation(ICoreWebView2* view) {
  EventRegistrationToken token{};
  auto on_navigation = callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        // Cancelling in NavigationStarting stops the view from leaving before anything of the
        // foreign page loads.
        if (!is_own_page(take_co_task_text(uri))) args->put_Cancel(TRUE);
        return S_OK;
      });
  view->add_NavigationStarting(on_navigation.get(), &token);
  auto on_frame_navigation = callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        args->put_Cancel(TRUE);
        return S_OK;
      });
  view->add_FrameNavigationStarting(on_frame_navigation.get(), &token);
  auto on_new_window = callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        // Marking the request handled without supplying a new window drops it, so no popup opens.
        args->put_Handled(TRUE);
        return S_OK;
      });
  view->add_NewWindowRequested(on_new_window.get(), &token);
}

}  // namespace

void apply_view_policy(ICoreWebView2Controller* controller, ICoreWebView2* view,
                       const platform::WindowConfig& config) {
  set_background(controller, config);
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    // As on Linux: no developer tools, and no status line under the page.
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }
  refuse_foreign_navigation(view);
}

}  // namespace kavelo::win_backend
