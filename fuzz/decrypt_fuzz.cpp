// Fuzz target: Open and Decrypt of arbitrary bytes with the fixed password "fuzz". The first
// byte chooses the source (bits 0-1: a file, the first split file of a split archive whose
// further split files follow at each 0x1E byte, the clipboard, the editor) and the target
// (bits 2-3: disk files, editor, clipboard); the rest is the source. Never crashes, and never
// writes outside its directory: afterwards the scratch tree holds exactly the source files and
// the target directory, which holds only regular files named like the entries the job worked
// on (no temporary file, no link, no directory) whatever names the archive carries.
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "crypto/blowfish.h"
#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "decrypt_fuzz_host.h"
#include "host/line_store.h"
#include "host/session.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnel;

struct Scratch {
    fs::path root;
    fs::path in;
    fs::path out;  // root/a/b/out, so that "../" names have room to escape into
};

const Scratch& TheScratch() {
    static const Scratch scratch = [] {
        char pattern[] = "/tmp/tarnel-decrypt-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        Scratch s{pattern, fs::path(pattern) / "in", fs::path(pattern) / "a" / "b" / "out"};
        fs::create_directories(s.in);
        fs::create_directories(s.out);
        // The path outlives every static object, so the clean-up can still use it.
        static char root[sizeof pattern];
        std::snprintf(root, sizeof root, "%s", pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        });
        return s;
    }();
    return scratch;
}

std::set<std::string> Names(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(directory)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// A damaged entry's output kept beside the good file of its name: NAME.damaged, NAME.damagedN,
// with NAME cut where the whole would pass 255 bytes.
bool IsDamagedCopy(const std::set<std::string>& entries, const std::string& name) {
    const std::size_t at = name.rfind(".damaged");
    if (at == std::string::npos) {
        return false;
    }
    for (std::size_t i = at + 8; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    for (const std::string& entry : entries) {
        if (entry.compare(0, at, name, 0, at) == 0 &&
            (entry.size() == at || (entry.size() > at && name.size() == 255))) {
            return true;
        }
    }
    return false;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "decrypt fuzz: %s\n", what);
        std::abort();
    }
}

void Empty(const fs::path& directory) {
    for (const auto& item : fs::directory_iterator(directory)) {
        fs::remove_all(item.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Scratch& scratch = TheScratch();
    const unsigned source = data[0] & 3u;
    const unsigned target = (data[0] >> 2) & 3u;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    DecryptFuzzHost host;
    host.session().lastDirectory = scratch.in.string();
    auto state = std::make_unique<DecryptState>();
    std::set<std::string> written;
    SourceKind kind = SourceKind::File;
    std::string path;
    if (source == 0) {
        path = (scratch.in / "ARCHIVE.TRN").string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        Require(file != nullptr, "cannot write the source");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        written.insert("ARCHIVE.TRN");
    } else if (source == 1) {
        std::size_t start = 0;
        for (unsigned number = 1; number <= 9 && start <= bytes.size(); ++number) {
            std::size_t end = bytes.find('\x1e', start);
            if (end == std::string_view::npos || number == 9) {
                end = bytes.size();
            }
            const std::string name = "ARCHIVE.T0" + std::to_string(number);
            std::FILE* file = std::fopen((scratch.in / name).c_str(), "wb");
            Require(file != nullptr, "cannot write a split file");
            std::fwrite(bytes.data() + start, 1, end - start, file);
            std::fclose(file);
            written.insert(name);
            start = end + 1;
        }
        path = (scratch.in / "ARCHIVE.T01").string();
    } else if (source == 2) {
        kind = SourceKind::Clipboard;
        host.clipboard.assign(bytes);
    } else {
        kind = SourceKind::Editor;
        host.editor.AssignText(bytes);
    }

    if (OpenSource(host, *state, kind, path) == OpenOutcome::Listed) {
        SelectAll(host, *state);
        DecryptSettings settings;
        settings.target = target == 1   ? TargetKind::Editor
                          : target == 2 ? TargetKind::Clipboard
                                        : TargetKind::DiskFiles;
        settings.directory = scratch.out.string();
        // Any outcome is right for damaged input; what is checked is what lands on the disk.
        (void)StartDecrypt(host, *state, settings);
        // Everything once more: the old files are there now.
        (void)StartDecrypt(host, *state, settings);
    }

    Require(Names(scratch.root) == std::set<std::string>{"a", "in"}, "something beside in/ and a/");
    Require(Names(scratch.root / "a") == std::set<std::string>{"b"}, "something beside a/b/");
    Require(Names(scratch.root / "a" / "b") == std::set<std::string>{"out"},
            "something beside a/b/out/");
    Require(Names(scratch.in) == written, "the source directory changed");
    for (const auto& item : fs::directory_iterator(scratch.out)) {
        const std::string name = item.path().filename().string();
        Require(item.is_regular_file() && !item.is_symlink(), "not a regular file in out/");
        Require(host.panels.count(name) == 1 || IsDamagedCopy(host.panels, name),
                "a file that is no entry's (a temporary file?)");
    }
    Empty(scratch.in);
    Empty(scratch.out);
    return 0;
}
