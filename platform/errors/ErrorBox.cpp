/*
 * Turns an error into text and hands both to the current handler. ShowEscapedError finds the type
 * of the exception in flight and goes through ShowErrorBox. The handler is the only shared state,
 * atomic because threads may show boxes while another swaps it.
 */
#include "platform/errors/ErrorBox.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "platform/errors/Exceptions.h"

namespace {

std::atomic<ErrorBoxHandler> currentHandler{ShowDefaultErrorBox};

}  // namespace

std::string AddressHex(uintptr_t value) {
  char text[2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)), value);
  return text;
}

std::string ErrorBoxConsoleText(const std::string& text) {
  return std::string(kErrorBoxCaption) + "\n" + text + "\n";
}

std::string ErrorBoxText(const Exception& error) {
  std::string message = error.Message();
  if (message.empty() || message.back() != '.') message += '.';
  return "Exception " + std::string(error.ClassName()) + " in module " + ModuleFileName() + " at " +
         AddressHex(reinterpret_cast<uintptr_t>(error.Address())) + ".\n" + message;
}

void ShowErrorBox(const Exception& error) noexcept {
  try {
    currentHandler.load()(error, ErrorBoxText(error));
  } catch (...) {
    // Nothing is left to tell the user with; the thread ends either way.
  }
}

void ShowEscapedError() noexcept {
  try {
    // Exception is caught first: taken as a std::exception, it would lose its class name and
    // address.
    throw;
  } catch (const Exception& error) {
    ShowErrorBox(error);
  } catch (const std::exception& error) {
    // The address shown is then one in this function, not the original throw's.
    ShowErrorBox(Exception(error.what()));
  } catch (...) {
    ShowErrorBox(Exception("Unknown error"));
  }
}

ErrorBoxHandler SetErrorBoxHandler(ErrorBoxHandler handler) noexcept {
  return currentHandler.exchange(handler != nullptr ? handler : ShowDefaultErrorBox);
}
