// GaugeScope, SlackScope and BusyCursor: RAII for a job's progress dialog, main window and
// cursor, so that every exit path (return, error, exception) closes the dialog and enables the
// window again.
//
// Promises: GaugeScope follows the calling sequence of a `Tgauge` job: `abortFlag` := false,
// main window disabled, caption and `Panel1` set, both meters 0, the dialog shown. SlackScope
// sets caption and `Panel1`, shows `Tslack` (which clears `wipeCancelFlag`) and disables the main
// window. Close() enables the window and closes the dialog once; the destructor calls it when
// the job did not. Closing again after a Cancel has closed the dialog is harmless.
// CancelPoll lets a long read loop see a cancel request.
// Needs: a Host.
#pragma once

#include <string_view>

#include "host/host.h"
#include "host/session.h"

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

// CancelPoll: a long read loop calls Stop() once per step; every kStepsPerPump steps it pumps
// the host's events, so that a cancel request (the command line's Ctrl-C, SIGTERM) can set
// `abortFlag`, and it returns whether `abortFlag` is set.
class CancelPoll {
  public:
    static constexpr unsigned kStepsPerPump = 4096;

    explicit CancelPoll(Host& host) : host_(host) {}

    bool Stop() {
        if (++steps_ % kStepsPerPump == 0) {
            host_.ProcessEvents();
        }
        return host_.session().abortFlag;
    }

  private:
    Host& host_;
    unsigned steps_ = 0;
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
