// Decrypt jobs of binary Blowfish archives of many entries, their data areas decrypted ahead by
// 1 or 6 workers, against the same jobs with none: the same files, messages and results, also
// when entries are left out, an old file is kept, Cancel comes mid-job, or the archive changed
// after it was listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "decrypt_fixture.h"
#include "format/binary_layout.h"
#include "host/job_outcome.h"
#include "host/question.h"
#include "host/session.h"
#include "support/archive_builder.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using namespace testing_support;

// What a job left behind.
struct JobRecord {
    JobOutcome outcome = JobOutcome::NotStarted;
    std::uint32_t filesDone = 0;
    std::vector<std::string> messages;
    std::map<std::string, std::string> files;

    bool operator==(const JobRecord&) const = default;
};

enum class Change { None, CutInArea, CutInHeader, StoredSizeSmaller };

struct AheadCase {
    const char* why = "";
    bool headersEncrypted = false;
    std::set<std::size_t> unselected = {};
    std::size_t keepOld = SIZE_MAX;  // an old file of this entry, kept ("No")
    std::size_t cancelAfterPumps = 0;
    Change change = Change::None;
    std::size_t changedEntry = 0;
};

// Empty areas, sizes around the 8-byte and the 8192-byte block, and one of more than a chunk.
const std::uint32_t kSizes[] = {
    0, 1,  7,   8,     9,    4096,           8191,  8192, 8193, 16383, 16384, 16385, 20000,
    0, 24, 100, 36864, 8184, 1 << 20 | 4321, 12000, 8200, 3,    0,     30000, 16392};

class DecryptAheadTest : public DecryptFixture {
  protected:
    ArchiveSpec Spec(bool headersEncrypted) {
        ArchiveSpec spec;
        spec.cipher = CipherKind::Blowfish;
        spec.headersEncrypted = headersEncrypted;
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            const auto seed = static_cast<std::uint32_t>(i + 1);
            std::string content = i % 2 == 0 ? Noise(kSizes[i], seed) : std::string();
            while (content.size() < kSizes[i]) {
                content += "entry " + std::to_string(i) + " line " +
                           std::to_string(content.size()) + "\r\n";
            }
            content.resize(kSizes[i]);
            spec.entries.push_back({.name = "E" + std::to_string(i) + ".DAT",
                                    .content = content,
                                    .compress = i % 3 != 0});
        }
        return spec;
    }

    JobRecord Run(const AheadCase& c, const std::string& bytes, int workers) {
        // The same name each time: the messages name the archive.
        const std::string run = "run" + std::to_string(runs_++);
        std::filesystem::create_directory(in / run);
        const std::string path = WriteArchive(run + "/ARCHIVE.TRN", bytes);
        const std::string target = out / run;
        std::filesystem::create_directory(target);
        ScriptedHost jobHost;
        DecryptState jobState;
        jobHost.session().lastDirectory = target;
        if (c.headersEncrypted) {
            jobHost.QueueAnswer(Answer::Ok);
            jobHost.QueueDecryptPassword("correct horse");
        }
        EXPECT_EQ(OpenSource(jobHost, jobState, SourceKind::File, path), OpenOutcome::Listed);
        if (!c.headersEncrypted) {
            jobHost.QueueDecryptPassword("correct horse");
        }
        if (workers == 0) {
            ExpectListedAreas(jobState, path);
        }
        ChangeAfterListing(c, jobState, path);
        for (std::size_t i = 0; i < jobState.EntryCount; ++i) {
            jobHost.SelectDecryptLine(i, c.unselected.count(i) == 0);
        }
        if (c.keepOld != SIZE_MAX) {
            WriteWhole(target + "/E" + std::to_string(c.keepOld) + ".DAT", "old");
            jobHost.QueueAnswer(Answer::No);
        }
        if (c.cancelAfterPumps != 0) {
            jobHost.PressGaugeCancelAfterPumps(c.cancelAfterPumps);
        }
        DecryptSettings settings;
        settings.dataWorkers = workers;
        const DecryptResult result = StartDecrypt(jobHost, jobState, settings);
        JobRecord record{result.outcome, result.filesDone, {}, {}};
        for (const ScriptedHost::Message& message : jobHost.messages()) {
            record.messages.push_back(std::to_string(static_cast<int>(message.kind)) + " " +
                                      message.text);
        }
        for (const std::string& file : SortedNames(target)) {
            record.files[file] = ReadWhole(target + "/" + file);
        }
        return record;
    }

    // The listing's prediction of every data area: where the next entry starts (or the file
    // ends), less the padded area.
    static void ExpectListedAreas(const DecryptState& listed, const std::string& path) {
        ASSERT_EQ(listed.EntryCount, std::size(kSizes));
        for (std::size_t i = 0; i < listed.EntryCount; ++i) {
            const std::uint64_t end = i + 1 < listed.EntryCount ? listed.EntryPositions[i + 1]
                                                                : std::filesystem::file_size(path);
            EXPECT_EQ(ListedDataAreaStart(listed, i),
                      end - PaddedSize(listed.EntryHeaders[i].StoredSize))
                << i;
        }
    }

    static void ChangeAfterListing(const AheadCase& c, const DecryptState& listed,
                                   const std::string& path) {
        const std::size_t i = c.changedEntry;
        switch (c.change) {
            case Change::None:
                break;
            case Change::CutInArea:
                std::filesystem::resize_file(path, ListedDataAreaStart(listed, i) + 5000);
                break;
            case Change::CutInHeader:
                std::filesystem::resize_file(path, listed.EntryPositions[i] + 10);
                break;
            case Change::StoredSizeSmaller: {
                // A header in the clear: `StoredSize` lies 8 bytes into it.
                std::string bytes = ReadWhole(path);
                std::uint8_t* const field =
                    reinterpret_cast<std::uint8_t*>(&bytes[listed.EntryPositions[i] + 2 + 8]);
                StoreLe32(field, LoadLe32(field) - 8);
                WriteWhole(path, bytes);
                break;
            }
        }
    }

    int runs_ = 0;
};

TEST_F(DecryptAheadTest, WorkersLeaveWhatTheJobAloneLeaves) {
    const AheadCase cases[] = {
        {.why = "every entry"},
        {.why = "every entry, headers encrypted", .headersEncrypted = true},
        {.why = "some entries not selected", .unselected = {0, 3, 4, 9, 10, 18, 24}},
        {.why = "an old file kept", .keepOld = 6},
        {.why = "an old file kept, headers encrypted", .headersEncrypted = true, .keepOld = 11},
        {.why = "Cancel mid-job", .cancelAfterPumps = 300},
        {.why = "Cancel inside the large entry", .cancelAfterPumps = 940},
        {.why = "cut inside a data area after listing",
         .change = Change::CutInArea,
         .changedEntry = 12},
        {.why = "cut inside a header after listing, headers encrypted",
         .headersEncrypted = true,
         .change = Change::CutInHeader,
         .changedEntry = 16},
        {.why = "a StoredSize changed after listing",
         .change = Change::StoredSizeSmaller,
         .changedEntry = 8},
    };
    for (const AheadCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string bytes = BuildBinaryArchive(Spec(c.headersEncrypted));
        const JobRecord alone = Run(c, bytes, 0);
        ASSERT_FALSE(alone.messages.empty());
        if (c.change == Change::None && c.cancelAfterPumps == 0 && c.keepOld == SIZE_MAX) {
            EXPECT_EQ(alone.outcome, JobOutcome::Finished);
            EXPECT_EQ(alone.filesDone, std::size(kSizes) - c.unselected.size());
        }
        for (const int workers : {1, 6}) {
            const JobRecord ahead = Run(c, bytes, workers);
            EXPECT_EQ(ahead.outcome, alone.outcome) << workers;
            EXPECT_EQ(ahead.filesDone, alone.filesDone) << workers;
            EXPECT_EQ(ahead.messages, alone.messages) << workers;
            EXPECT_TRUE(ahead.files == alone.files) << workers;
        }
    }
}

}  // namespace
}  // namespace tarnel
