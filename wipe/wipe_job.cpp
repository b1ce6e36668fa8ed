#include "wipe/wipe_job.h"

#include "host/session.h"
#include "platform/io_error.h"
#include "wipe/file_wipe.h"
#include "wipe/free_space_wipe.h"
#include "wipe/slack_wipe.h"
#include "wipe/wipe_common.h"

namespace tarnel {

JobOutcome StartWipe(Host& host, const WipeSettings& requested) {
    JobGuard guard(host.session());
    if (!guard) {
        return JobOutcome::NotStarted;
    }
    WipeSettings settings = requested;
    settings.passes = ClampWipePasses(settings.passes);
    FileSizeSignalGuard sizeLimit;
    try {
        switch (settings.source) {
            case WipeSource::FilesInList:
                return WipeFilesInList(host, settings);
            case WipeSource::SlackInList:
                return WipeSlackInList(host, settings);
            case WipeSource::SlackOnDrive:
                return WipeSlackOnDrive(host, settings);
            case WipeSource::FreeDriveSpace:
                return WipeFreeSpace(host, settings);
        }
        return JobOutcome::NotStarted;
    } catch (const IoError& error) {
        // The job's scopes have closed the dialog, enabled the window, refreshed the list and
        // removed the temporary files before the message shows.
        host.ReportJobError(error.what());
        return JobOutcome::Failed;
    }
}

JobOutcome StartWipe(Host& host) {
    return StartWipe(host, ReadWipeSettings(host.session().options));
}

}  // namespace tarnel
