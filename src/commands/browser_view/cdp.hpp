#pragma once
// DevTools-protocol-style methods performed on a browser view: evaluation,
// navigation, mouse, key and text input, and the application's own drag,
// hover and scroll gestures.
//
//   Runtime.evaluate      {expression, awaitPromise?}      -> {result: {type, value?}} | {result, exceptionDetails}
//   Page.navigate         {url}                            -> {frameId}
//   Page.reload           {}                               -> {}
//   Input.dispatchMouseEvent {type: mousePressed|mouseReleased|mouseMoved|mouseWheel, x, y,
//                          button?: none|left|middle|right, clickCount?, modifiers?, deltaX?, deltaY?} -> {}
//   Input.dispatchKeyEvent {type: keyDown|rawKeyDown|keyUp|char, key?, text?, modifiers?} -> {}
//   Input.insertText      {text}                           -> {}
//   Input.drag            {fromX, fromY, toX, toY, steps?} -> {}
//   Input.hover           {x, y}                           -> {}
//   Input.scroll          {x?, y?, deltaX?, deltaY?}       -> {}

#include <functional>
#include <string>

#include "platform/browser_views.hpp"

namespace kestrine {

using CdpDone = std::function<void(Result<Json>)>;

// UI thread. `done` runs exactly once with the method's result or its error text.
void perform_cdp(BrowserViews& views, const std::string& label, const std::string& method, const Json& params,
                 CdpDone done);

}  // namespace kestrine
