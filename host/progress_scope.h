// GaugeScope, SlackScope and BusyCursor: RAII for a job's progress dialog, main window and
// cursor, so that every exit path (return, error, exception) closes the dialog and enables the
// window again.
//
// Promises: GaugeScope follows the calling sequence of a `Tgauge` job: `abortFlag` := false,
// main window disabled, caption and `Panel1` set, both meters 0, the dialog shown. SlackScope
// sets caption and `Panel1`, shows `Tslack` (which clears `wipeCancelFlag`) and disables the main
// window. Close() enables the window and closes the dialog once; the destructor calls it when
// the job did not. Closing again after a Cancel has closed the dialog is harmless.
// Needs: a Host.
#pragma once

#include <string_view>

#include "host/host.h"

namespace tarnel {

class GaugeScope {
  public:
    GaugeScope(Host& host, std::string_view caption, std::string_view panel = {});
    ~GaugeScope() { Close(); }
    GaugeScope(const GaugeScope&) = delete;
    GaugeScope& operator=(const GaugeScope&) = delete;

    void Close();

  private:
    Host& host_;
    bool open_ = true;
};

class SlackScope {
  public:
    SlackScope(Host& host, std::string_view caption, std::string_view panel = {});
    ~SlackScope() { Close(); }
    SlackScope(const SlackScope&) = delete;
    SlackScope& operator=(const SlackScope&) = delete;

    void Close();

  private:
    Host& host_;
    bool open_ = true;
};

class BusyCursor {
  public:
    explicit BusyCursor(Host& host) : host_(host) { host_.SetBusyCursor(true); }
    ~BusyCursor() { Restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void Restore() {
        if (busy_) {
            busy_ = false;
            host_.SetBusyCursor(false);
        }
    }

  private:
    Host& host_;
    bool busy_ = true;
};

}  // namespace tarnel
