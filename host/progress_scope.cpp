
#include "host/progress_scope.h"
#include "host/session.h"

namespace tarnel {

GaugeScope::GaugeScope(Host& host, std::string_view caption, std::string_view panel) : host_(host) {
    host_.session().abortFlag = false;
    host_.session().gaugeCancelled = false;
    host_.EnableMainWindow(false);
    host_.SetGaugeCaption(caption);
    host_.SetGaugePanel(panel);
    host_.SetGaugeMeter1(0);
    host_.SetGaugeMeter2(0);
    host_.ShowGauge();
}

void GaugeScope::Close() {
    if (open_) {
        open_ = false;
        host_.EnableMainWindow(true);
        host_.CloseGauge();
    }
}

SlackScope::SlackScope(Host& host, std::string_view caption, std::string_view panel) : host_(host) {
    host_.SetSlackCaption(caption);
    host_.SetSlackPanel(panel);
    host_.ShowSlack();
    host_.EnableMainWindow(false);
}

void SlackScope::Close() {
    if (open_) {
        open_ = false;
        host_.EnableMainWindow(true);
        host_.CloseSlack();
    }
}

}  // namespace tarnel
