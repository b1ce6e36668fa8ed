// tarnel encrypt: the files of the command line (or standard input: "-" as one entry, --text as
// the editor's text) through the encrypt job into a binary, ASCII or self-extracting file, or
// onto standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/output_files.h"
#include "cli/private_files.h"
#include "cli/signals.h"
#include "cli/terminal_host.h"
#include "crypto/digest.h"
#include "crypto/lzss_size.h"
#include "encrypt/encrypt_job.h"
#include "encrypt/encrypt_settings.h"
#include "format/binary_layout.h"
#include "host/file_list.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tarnel::cli {

namespace {

// The most an entry can hold: its sizes are 32-bit.
constexpr std::uint64_t kEntryLimit = 0xFFFFFFFFu;

EncryptTarget TargetOf(const CommandLine& line) {
    if (line.text && line.OutputIsStandardOutput()) {
        // The editor target: the armour is collected in `Editor3` and handed over whole when
        // the job is done, so standard output never receives half an archive.
        return EncryptTarget::Editor;
    }
    switch (line.form) {
        case OutputForm::Binary:
            return EncryptTarget::BinaryFile;
        case OutputForm::Ascii:
            return EncryptTarget::AsciiFile;
        case OutputForm::SelfExtract:
            return EncryptTarget::SelfExtract;
    }
    return EncryptTarget::BinaryFile;
}

// The name the file of standard input is stored under: --name, else the output's name less
// its extension, else "STDIN".
std::string StandardInputName(const CommandLine& line) {
    if (!line.name.empty()) {
        return line.name;
    }
    if (line.OutputIsStandardOutput()) {
        return "STDIN";
    }
    const std::string name(WithoutExtension(FileNamePart(line.output)));
    return name.empty() || name == "." || name == ".." ? std::string("STDIN") : name;
}

// A word as the shell takes it back: as it is when it is plain, else in single quotes.
std::string ShellWord(const std::string& word) {
    bool plain = !word.empty();
    for (const char c : word) {
        plain = plain &&
                ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-' || c == '/' || c == '+' || c == ',' || c == '=');
    }
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// One archive holds files, not trees: the pipeline that makes a directory one file first.
std::string DirectoryHint(const std::string& path) {
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    base = FileNamePart(base);
    if (base.empty() || base == "." || base == ".." || base == "/") {
        base = "archive";
    }
    return path + " is a directory; archive it first, for example:\n  tar -c " + ShellWord(path) +
           " | tarnel encrypt --name " + ShellWord(base + ".tar") + " -o " +
           ShellWord(base + ".trn") + " -";
}

// The engine names a target it cannot create in its own words; where the directory tells why,
// the path as typed and the system's reason go after them.
void ExplainCreateFailure(TerminalHost& host, const std::string& output) {
    const std::string directory = DirectoryPart(output);
    struct stat status = {};
    int error = 0;
    if (::stat(directory.c_str(), &status) != 0) {
        error = errno;
    } else if (!S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
    } else if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        error = errno;
    }
    if (error != 0) {
        host.SetErrorDetail(directory + ": " + std::strerror(error));
    }
}

// The encrypt list from the command line, with the list's own rules; false after an error.
bool FillEncryptList(TerminalHost& host, const std::vector<std::string>& files) {
    if (files.size() > FileList::kMaxLines) {
        host.ShowError("1000 file limit has been reached.");
        return false;
    }
    bool ok = true;
    for (const std::string& path : files) {
        FileStat stat;
        if (const int error = TryStatPath(path.c_str(), stat, true); error == ENOENT) {
            host.ShowError(path + " does not exist.");
            ok = false;
        } else if (error != 0) {
            host.PrintError(path + ": " + std::strerror(error));
            ok = false;
        } else if (stat.isDirectory()) {
            host.PrintError(DirectoryHint(path));
            ok = false;
        } else if (!stat.isRegular()) {
            host.ShowError(path + " is not a regular file.");
            ok = false;
        }
    }
    if (!ok) {
        return false;
    }
    FileList& list = host.session().encryptList;
    for (const std::string& path : files) {
        list.Add(path);
    }
    return true;
}

// Whether LZSS pays for the data of standard input, decided as the job decides for a regular
// file, whose start it reads ahead: when the first blocks do not shrink, only a whole that
// shrinks is compressed. A FIFO cannot be read ahead, and without this such data would cost the
// job a whole compressed pass before the stored one. ECANCELED or a read error in error.
bool CompressionPays(InputStore& store, int& error) {
    constexpr std::size_t kPiece = 128 * 1024;
    auto sizer = std::make_unique<LzssSizer>();
    auto buffer = std::make_unique<std::uint8_t[]>(kPiece);
    auto measure = [&](std::uint64_t count) {
        LzssSizeStart(*sizer);
        for (std::uint64_t offset = 0; offset < count && error == 0;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - offset));
            error = CancelRequested() ? ECANCELED : store.ReadAt(offset, buffer.get(), n);
            LzssSizeFeed(*sizer, buffer.get(), error == 0 ? n : 0);
            offset += n;
        }
        return LzssSizeFinish(*sizer);
    };
    const std::uint64_t probed = std::min<std::uint64_t>(store.size(), 4 * kDataBlockSize);
    bool pays = probed == 0 || measure(probed) <= probed;
    if (!pays && probed < store.size()) {
        pays = measure(store.size()) <= store.size();
    }
    SecureZero(buffer.get(), kPiece);
    return pays;
}

const char* ExtensionOf(OutputForm form) {
    switch (form) {
        case OutputForm::Binary:
            return ".trn";
        case OutputForm::Ascii:
            return ".asc";
        case OutputForm::SelfExtract:
            return ".exe";
    }
    return ".trn";
}

}  // namespace

int RunEncryptCommand(TerminalHost& host, const CommandLine& line, const Environment& environment) {
    Session& session = host.session();
    if (line.name.find('/') != std::string::npos) {
        host.SetUsageError("--name takes a file name without '/'");
        return ExitStatus(host, false);
    }
    if (!line.OutputIsStandardOutput() &&
        !MayReplace(host, ExistingPaths({line.output}), line.force)) {
        return ExitStatus(host, false);
    }

    if (!line.OutputIsStandardOutput()) {
        ExplainCreateFailure(host, line.output);
    }

    // Standard input as one entry, read before the job starts (which may read it twice): kept
    // in memory up to a bound and beyond it in a spool encrypted under a key that lives only
    // in memory, and handed to the job as a FIFO named as the entry must be, which gives the
    // whole of it again each time the job opens it. None of its plaintext reaches a file.
    PrivateDirectory named;
    InputStore store(InputMemoryBound());
    InputFeeder feeder(store);
    bool compress = line.compress;
    if (line.SourceIsStandardInput()) {
        const std::string name = StandardInputName(line);
        int error = named.Create(TemporaryParent(environment));
        if (error == 0) {
            error = store.Fill(environment.streams.input, named.path(), kEntryLimit);
        }
        if (error == EFBIG) {
            host.ShowError(DisplayName(name) + " is 4 GiB or larger and cannot be encrypted.");
            return ExitStatus(host, false);
        }
        if (error == 0 && line.compress) {
            compress = CompressionPays(store, error);
        }
        if (error == ECANCELED) {
            TakeCancelRequest();
            host.PrintError("Encryption cancelled");
            return kExitProblem;
        }
        if (error == 0) {
            error = feeder.Start(named.path(), name);
        }
        if (error != 0) {
            host.PrintError(std::string("Error reading standard input: ") + std::strerror(error));
            return kExitProblem;
        }
        // A FIFO has no size of its own: the list counts what the store holds.
        const std::uint64_t size = store.size();
        session.encryptList = FileList([size](const std::string&) { return FileFacts{size, 0}; });
        session.encryptList.Add(feeder.path());
    } else if (!line.text && !FillEncryptList(host, line.files)) {
        return ExitStatus(host, false);
    }

    // Any form to standard output: the archive is made whole in a private directory (its
    // header is rewritten at the end), and only then copied out. It holds ciphertext only.
    PrivateDirectory spoolOut;
    std::string target = line.output;
    const bool throughSpool = line.OutputIsStandardOutput() && !line.text;
    if (throughSpool) {
        if (const int error = spoolOut.Create(TemporaryParent(environment)); error != 0) {
            host.PrintError(std::string("Cannot create a temporary directory: ") +
                            std::strerror(error));
            return kExitProblem;
        }
        target = spoolOut.path() + "/stdout" + ExtensionOf(line.form);
        host.SetSaveTarget(target);
        host.SetDeclineYesNo(true);
    }
    host.SetOutputCarriesData(line.OutputIsStandardOutput());

    EncryptSettings settings;
    settings.source = line.text ? EncryptSource::Editor : EncryptSource::FileList;
    settings.target = TargetOf(line);
    settings.cipher = line.cipher;
    settings.compress = compress;
    settings.encryptHeaders = line.encryptHeaders;
    settings.stubDirectory = environment.stubDirectory;

    const JobOutcome outcome = StartEncrypt(host, settings);
    // After a successful job, `abortFlag` tells of a split job that was cancelled.
    bool ok = outcome == JobOutcome::Finished && !session.abortFlag;
    if (const int error = feeder.Stop(); error != 0) {
        // The feeder's cancel request stopped the job, unless it had ended already.
        TakeCancelRequest();
        host.PrintError(std::string("Error reading standard input: ") + std::strerror(error));
        ok = false;
    }
    if (ok && throughSpool) {
        ok = CopyToStream(host, target, environment.streams.output);
    }
    return ExitStatus(host, ok);
}

}  // namespace tarnel::cli
