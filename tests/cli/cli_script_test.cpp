// tarnel as a user drives it: scripts of command lines run in-process in a scratch directory,
// each step with its standard input, the fragments its outputs must hold and its exit status,
// and the files that must (or must not) be there at the end.
#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/signals.h"
#include "cli_fixture.h"
#include "support/archive_builder.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

// The names of this writer are in upper case: compare them without regard to it.
std::string LowerAscii(const nlohmann::json& text) {
    std::string out = text.get<std::string>();
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

const std::string kNotes = Letter(300);  // compressible, several 8192-byte blocks
const std::string kData = Noise(20000);  // incompressible
const std::string kPasswordFile = "correct horse battery\r\n";

struct Step {
    Step(std::vector<std::string> arguments, int status = 0, std::vector<std::string> outputs = {},
         std::vector<std::string> errors = {}, std::string standardInput = {},
         std::string standardInputFrom = {})
        : args(std::move(arguments)),
          exit(status),
          out(std::move(outputs)),
          err(std::move(errors)),
          input(std::move(standardInput)),
          inputFrom(std::move(standardInputFrom)) {}

    std::vector<std::string> args;
    int exit = 0;
    std::vector<std::string> out;              // fragments of standard output
    std::vector<std::string> err;              // fragments of standard error
    std::string input;                         // standard input
    std::string inputFrom;                     // or the content of this file as standard input
    std::optional<std::string> outIs;          // standard output exactly
    std::string saveOut;                       // standard output kept in this file
    bool interrupt = false;                    // Ctrl-C pending as the command starts
    std::function<void()> before;              // changes the scratch directory first
    std::function<void(const CliRun&)> check;  // looks at the run further
};

struct Script {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Step> steps;
    // Files at the end: their content, or std::nullopt for "does not exist".
    std::vector<std::pair<std::string, std::optional<std::string>>> after;
};

// The files every script starts with, beside its own.
const std::vector<std::pair<std::string, std::string>> kCommonFiles = {
    {"notes.txt", kNotes},
    {"data.bin", kData},
    {"empty.dat", ""},
    {"pw", kPasswordFile},
};

std::vector<std::pair<std::string, std::optional<std::string>>> AllThreeIn(const std::string& dir) {
    return {{dir + "/notes.txt", kNotes}, {dir + "/data.bin", kData}, {dir + "/empty.dat", ""}};
}

// encrypt -> list -> decrypt for one cipher, form and set of options.
Script RoundTrip(const std::string& cipher, const std::string& form,
                 const std::vector<std::string>& flags) {
    const bool ascii = form == "ascii";
    const std::string archive = ascii ? "a.asc" : "a.trn";
    const std::string shown = ascii ? "A.ASC" : "A.TRN";
    bool headers = false;
    bool caseless = false;
    Script script;
    script.name = cipher + "_" + form;
    std::vector<std::string> encrypt = {"encrypt", "-c", cipher, "-f", form, "-p", "pw"};
    for (const std::string& flag : flags) {
        script.name += "_" + flag.substr(1);
        encrypt.push_back(flag);
        headers = headers || flag.find('H') != std::string::npos;
        caseless = caseless || flag == "-i";
    }
    encrypt.insert(encrypt.end(), {"-o", archive, "notes.txt", "data.bin", "empty.dat"});
    const std::string algorithm = cipher == "pc1" ? "PC1" : "Blowfish";
    const std::string label = cipher == "pc1" ? "40-bit PC1" : "160-bit Blowfish";
    // Not case sensitive: the password is taken in upper case whatever its case.
    if (caseless) {
        script.files.push_back({"pw2", "CORRECT HORSE battery\n"});
    }
    const std::string decryptPassword = caseless ? "pw2" : "pw";
    script.steps.push_back(
        {encrypt,
         0,
         {},
         {"3 files encrypted to " + shown + " with the " + algorithm + " algorithm."}});
    if (headers) {
        script.steps.push_back({{"list", archive}, 2, {}, {"a password is needed"}});
    }
    script.steps.push_back(
        {{"list", "-p", decryptPassword, archive},
         0,
         {"3 files in " + shown + "\n" + label + ", " + (ascii ? "ASCII format" : "Binary format") +
              ", Private Key\n",
          "\ndata.bin        20000  0% ", "\nempty.dat           0  0% ", "\nnotes.txt"}});
    script.steps.push_back({{"decrypt", "-p", decryptPassword, "-C", "out", archive},
                            0,
                            {},
                            {"3 files decrypted.\n"}});
    script.after = AllThreeIn("out");
    return script;
}

std::vector<Script> Scripts() {
    std::vector<Script> scripts;
    for (const std::string cipher : {"pc1", "blowfish"}) {
        for (const std::string form : {"binary", "ascii"}) {
            scripts.push_back(RoundTrip(cipher, form, {}));
            scripts.push_back(RoundTrip(cipher, form, {"-z", "-H"}));
            scripts.push_back(RoundTrip(cipher, form, {"-i"}));
        }
    }

    scripts.push_back(
        {"password_file_first_line_without_its_line_end",
         {{"lf", "correct horse battery\nsecond line\n"},
          {"bare", "correct horse battery"},
          {"cased", "Correct horse battery\r\n"}},
         {{{"encrypt", "-p", "pw", "-o", "a.trn", "data.bin"}, 0},
          {{"decrypt", "-p", "lf", "-C", "out", "a.trn"}, 0, {}, {"1 file decrypted."}},
          {{"decrypt", "-p", "bare", "--overwrite", "yes", "-C", "out", "a.trn"},
           0,
           {},
           {"1 file decrypted."}},
          {{"decrypt", "-p", "cased", "--overwrite=all", "-C", "out", "a.trn"},
           1,
           {},
           {"Password is incorrect\n"}},
          {{"decrypt", "-p", "missing", "a.trn"},
           1,
           {},
           {"tarnel: Error opening missing: No such file or directory\n"}}},
         {{"out/data.bin", kData}}});

    scripts.push_back(
        {"encryption_password_rules",
         {{"short", "seven77\n"},
          {"nothing", "\r\n"},
          {"long", std::string(51, 'x') + "\n"},
          {"fifty", std::string(50, 'x') + "\n"}},
         {{{"encrypt", "-p", "short", "-o", "a.trn", "data.bin"},
           1,
           {},
           {"Password is less than 8 characters.\n"}},
          {{"encrypt", "-p", "nothing", "--short-password", "-o", "a.trn", "data.bin"},
           1,
           {},
           {"No password entered.\n"}},
          {{"encrypt", "-p", "long", "-o", "a.trn", "data.bin"},
           1,
           {},
           {"Password is longer than 50 bytes."}},
          {{"encrypt", "-p", "short", "--short-password", "-o", "b.trn", "data.bin"},
           0,
           {},
           {"1 file encrypted to B.TRN"}},
          {{"encrypt", "-p", "fifty", "-o", "c.trn", "data.bin"}, 0},
          {{"decrypt", "-p", "short", "-C", "out", "b.trn"}, 0}},
         {{"a.trn", std::nullopt}, {"out/data.bin", kData}}});

    scripts.push_back(
        {"archive_from_standard_input",
         {},
         {{{"encrypt", "-p", "pw", "-f", "ascii", "-o", "a.asc", "notes.txt", "data.bin"}, 0},
          {{"encrypt", "-p", "pw", "-H", "-o", "a.trn", "notes.txt", "data.bin"}, 0},
          {{"list", "-p", "pw", "-"}, 0, {"2 files in STDIN\n", "ASCII format"}, {}, "", "a.asc"},
          {{"list", "-p", "pw", "-"}, 0, {"2 files in STDIN\n", "Binary format"}, {}, "", "a.trn"},
          {{"decrypt", "-p", "pw", "-C", "out", "-"}, 0, {}, {"2 files decrypted."}, "", "a.trn"},
          {{"list", "-"}, 1, {}, {"STDIN is not a valid TRN file.\n"}, "no archive here\n"}},
         {{"out/notes.txt", kNotes}, {"out/data.bin", kData}}});

    {
        Step toStdout{{"decrypt", "-p", "pw", "--stdout", "a.trn", "DATA.BIN"}, 0};
        toStdout.outIs = kData;
        toStdout.err = {"1 file decrypted."};
        Step textIn{{"encrypt", "--text", "-p", "pw", "-o", "-"}, 0};
        textIn.input = "line one\nline two";
        textIn.err = {"Editor encrypted to Editor with the Blowfish algorithm."};
        textIn.saveOut = "msg.asc";
        Step textBack{{"decrypt", "-p", "pw", "--stdout", "-"}, 0};
        textBack.inputFrom = "msg.asc";
        textBack.outIs = "line one\r\nline two\r\n";
        textBack.err = {"1 file decrypted."};
        Step textToFile{{"encrypt", "--text", "-p", "pw", "-c", "pc1", "-o", "t.trn"}, 0};
        textToFile.input = "only line\n";
        textToFile.err = {"Editor encrypted to T.TRN with the PC1 algorithm."};
        Step textEmpty{{"encrypt", "--text", "-p", "pw", "-o", "e.trn"}, 1};
        textEmpty.err = {"Nothing to encrypt, the editor is empty."};
        scripts.push_back(
            {"standard_output_and_text",
             {},
             {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt", "data.bin"}, 0},
              toStdout,
              {{"decrypt", "-p", "pw", "--stdout", "a.trn"}, 2, {}, {"--stdout writes one entry"}},
              textIn,
              {{"list", "msg.asc"},
               0,
               {"1 file in MSG.ASC\n160-bit Blowfish, ASCII format", "\nmessage.txt"}},
              textBack,
              textToFile,
              {{"decrypt", "-p", "pw", "-C", "out", "t.trn"}, 0},
              textEmpty},
             {{"out/MESSAGE.TXT", "only line\r\n"}, {"e.trn", std::nullopt}}});
    }

    scripts.push_back(
        {"entries_chosen_by_name",
         {{"one/.keep", ""}, {"two/.keep", ""}},
         {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt", "data.bin", "empty.dat"}, 0},
          {{"decrypt", "-p", "pw", "-C", "one", "a.trn", "NOTES.txt"},
           0,
           {},
           {"1 file decrypted."}},
          {{"decrypt", "-p", "pw", "-C", "two", "a.trn", "empty.dat", "missing.txt"},
           1,
           {},
           {"missing.txt is not in A.TRN\n"}},
          {{"decrypt", "-p", "pw", "-C", "nowhere", "a.trn"}, 1, {}, {"not a directory"}}},
         {{"one/notes.txt", kNotes},
          {"one/data.bin", std::nullopt},
          {"two/empty.dat", std::nullopt}}});

    scripts.push_back({"overwrite_modes",
                       {{"out/notes.txt", "old"}},
                       {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"}, 0},
                        // Skipped entries are not extracted: the exit status says so.
                        {{"decrypt", "-p", "pw", "-C", "out", "a.trn"},
                         1,
                         {},
                         {"notes.txt already exists.  Overwrite? No\n", "0 files decrypted.\n",
                          "tarnel: 1 of 1 file not extracted\n"}},
                        {{"decrypt", "-p", "pw", "--overwrite", "no", "-C", "out", "a.trn"},
                         1,
                         {},
                         {"0 files decrypted.\ntarnel: 1 of 1 file not extracted\n"}},
                        {{"decrypt", "-p", "pw", "--overwrite", "yes", "-C", "out", "a.trn"},
                         0,
                         {},
                         {"1 file decrypted."}}},
                       {{"out/notes.txt", kNotes}}});

    {
        Step damage{{"decrypt", "-p", "pw", "-C", "out", "a.trn"}, 1};
        damage.err = {"tarnel: CRC-32 failure for data.bin\n", "1 file decrypted.\n",
                      "tarnel: 1 of 1 file not extracted\n"};
        // PC1 is a stream cipher: a flipped byte of the last data block flips one plain byte.
        damage.before = [] {
            std::string archive = ReadWholeFile("a.trn");
            archive.back() = static_cast<char>(archive.back() ^ 0x20);
            WriteWholeFile("a.trn", archive);
        };
        scripts.push_back(
            {"wrong_password_and_damaged_data",
             {{"wrong", "correct horse batterY\n"}},
             {{{"encrypt", "-c", "pc1", "-p", "pw", "-o", "a.trn", "data.bin"}, 0},
              {{"decrypt", "-p", "wrong", "-C", "out", "a.trn"},
               1,
               {},
               {"Password is incorrect\n"}},
              {{"list", "notes.txt"}, 1, {}, {"NOTES.TXT is not a valid TRN file.\n"}},
              damage},
             {{"out/data.bin",
               kData.substr(0, kData.size() - 1) + static_cast<char>(kData.back() ^ 0x20)}}});
    }

    {
        Step encrypt{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"}, 1};
        encrypt.interrupt = true;
        encrypt.err = {"Encryption cancelled\n"};
        // Ctrl-C while Open still reads the entries ends the command there.
        Step decrypt{{"decrypt", "-p", "pw", "--overwrite", "yes", "-C", "out", "b.trn"}, 1};
        decrypt.interrupt = true;
        decrypt.err = {"tarnel: Cancelled.\n"};
        scripts.push_back(
            {"ctrl_c_cancels_and_keeps_old_files",
             {{"out/notes.txt", "old"}},
             {encrypt, {{"encrypt", "-p", "pw", "-o", "b.trn", "notes.txt"}, 0}, decrypt},
             {{"a.trn", std::nullopt}, {"out/notes.txt", "old"}}});
    }

    scripts.push_back({"encrypt_refusals",
                       {},
                       {{{"encrypt", "-p", "pw", "-o", "a.trn", "nofile.txt"},
                         1,
                         {},
                         {"nofile.txt does not exist.\n"}},
                        {{"encrypt", "-p", "pw", "-o", "a.trn", "/dev/null"},
                         1,
                         {},
                         {"/dev/null is not a regular file.\n"}},
                        {{"encrypt", "-p", "pw", "--force", "-o", "data.bin", "data.bin"},
                         1,
                         {},
                         {"Cannot encrypt to data.bin:\nit is one of the files being encrypted."}},
                        {{"encrypt", "-p", "pw", "-o", "a.trn", "data.bin", "data.bin"},
                         1,
                         {},
                         {"File list contains duplicate file names."}}},
                       {{"a.trn", std::nullopt}, {"data.bin", kData}}});

    scripts.push_back(
        {"split",
         {},
         {{{"encrypt", "-p", "pw", "-f", "ascii", "-o", "mail.asc", "data.bin"},
           0,
           {},
           {"1 file encrypted to MAIL.ASC"}},
          {{"split", "-l", "100", "mail.asc"},
           0,
           {},
           {"MAIL.ASC has been split into 5 files\nwith extensions of .T01 through .T05\n"}},
          {{"list", "mail.T01"}, 0, {"1 file in MAIL.T01\n", "ASCII format (split)"}},
          {{"decrypt", "-p", "pw", "-C", "out", "mail.T01"}, 0, {}, {"1 file decrypted."}},
          {{"split", "-l", "3", "mail.asc"},
           2,
           {},
           {"Cannot create more than 99 split files.\n", "tarnel: -l 3 would need more than 99"}},
          {{"split", "-l", "10", "data.bin"},
           1,
           {},
           {"DATA.BIN is not an ASCII TRN file that can be split."}},
          {{"split", "-l", "10", "none.asc"},
           1,
           {},
           {"tarnel: Error opening none.asc: No such file or directory\n"}}},
         {{"out/data.bin", kData}, {"mail.T06", std::nullopt}}});

    scripts.push_back(
        {"usage_errors",
         {},
         {{{}, 2, {}, {"tarnel: no command given\nTry 'tarnel --help'"}},
          {{"frobnicate"}, 2, {}, {"unknown command 'frobnicate'"}},
          {{"encrypt", "-p", "pw", "data.bin"}, 2, {}, {"encrypt needs -o OUT"}},
          {{"encrypt", "-p", "pw", "-o", "a.trn"}, 2, {}, {"at least one FILE"}},
          {{"encrypt", "--text", "-o", "a.trn", "data.bin"}, 2, {}, {"takes no FILE"}},
          {{"encrypt", "-c", "des", "-o", "a.trn", "data.bin"},
           2,
           {},
           {"-c takes pc1 or blowfish"}},
          {{"encrypt", "-f", "zip", "-o", "a.trn", "data.bin"}, 2, {}, {"-f takes binary"}},
          {{"encrypt", "--text", "-f", "sfx", "-o", "-"}, 2, {}, {"-o - writes ASCII armour"}},
          {{"encrypt", "-o", "a.trn", "-", "data.bin"},
           2,
           {},
           {"- (standard input) is encrypted alone"}},
          {{"encrypt", "-x", "-o", "a.trn", "data.bin"}, 2, {}, {"encrypt: unknown option -x"}},
          {{"encrypt", "-o"}, 2, {}, {"-o needs a value"}},
          {{"encrypt", "-o", "a.trn", "data.bin"}, 2, {}, {"a password is needed"}},
          {{"list"}, 2, {}, {"list needs an ARCHIVE"}},
          {{"list", "a", "b"}, 2, {}, {"list takes one ARCHIVE"}},
          {{"list", "--password=pw", "a"},
           2,
           {},
           {"option --password is ambiguous: --password-file, --password-fd"}},
          {{"list", "--frob", "a"},
           2,
           {},
           {"list: unknown option --frob\nTry 'tarnel list --help'"}},
          {{"decrypt"}, 2, {}, {"decrypt needs an ARCHIVE"}},
          {{"decrypt", "--overwrite", "maybe", "a"}, 2, {}, {"--overwrite takes ask, no, yes"}},
          {{"decrypt", "--stdout", "-C", "out", "a"}, 2, {}, {"-C does not go with it"}},
          {{"decrypt", "--stdout=1", "a"}, 2, {}, {"--stdout takes no value"}},
          {{"split", "a.asc"}, 2, {}, {"split needs -l LINES"}},
          {{"split", "-l", "0", "a.asc"}, 2, {}, {"-l takes a number of lines from 1 to 999999"}},
          {{"split", "-l12x", "a.asc"}, 2, {}, {"not '12x'"}},
          {{"--help"}, 0, {"usage:\n", "tarnel decrypt"}},
          {{"decrypt", "--help"}, 0, {"usage:\n"}},
          {{"--version"}, 0, {"tarnel 2.0.0\n"}}},
         {{"a.trn", std::nullopt}}});

    // Names that would reorder the text (U+202E) or act on a terminal (C1 NEL) are stored and
    // extracted as they are, and escaped in every line that shows them, on a pipe as well.
    scripts.push_back(
        {"names_escaped_on_any_output",
         {{"evil\xE2\x80\xAEtxt.exe", "e"}, {"c1\xC2\x85name", "c"}, {"tab\tname.txt", "t"}},
         {{{"encrypt", "-p", "pw", "-o", "a.trn", "evil\xE2\x80\xAEtxt.exe", "c1\xC2\x85name"}, 0},
          {{"list", "a.trn"}, 0, {"\nc1\\xC2\\x85name   ", "\nevil\\xE2\\x80\\xAEtxt.exe "}},
          {{"decrypt", "-p", "pw", "-C", "out", "a.trn"}, 0, {}, {"2 files decrypted."}},
          {{"encrypt", "-p", "pw", "-o", "b.trn", "notes.txt", "tab\tname.txt"},
           1,
           {},
           {"Cannot encrypt tab\\x09name.txt:\nits name holds a character that a TRN archive "
            "cannot store.\n"}}},
         {{"out/evil\xE2\x80\xAEtxt.exe", "e"},
          {"out/c1\xC2\x85name", "c"},
          {"b.trn", std::nullopt}}});

    // Options and operands in any order, grouped flags, joined values, "--".
    scripts.push_back({"option_spellings",
                       {{"-dash.txt", "dash"}},
                       {{{"encrypt", "notes.txt", "-zHcpc1", "-ppw", "-fascii", "-oa.asc"},
                         0,
                         {},
                         {"encrypted to A.ASC with the PC1 algorithm."}},
                        {{"decrypt", "a.asc", "-Cout", "-p", "pw"}, 0, {}, {"1 file decrypted."}},
                        {{"encrypt", "-p", "pw", "-o", "b.trn", "--", "-dash.txt"}, 0},
                        {{"list", "b.trn"}, 0, {"\n-dash.txt"}}},
                       {{"out/notes.txt", kNotes}}});

    {
        // Standard output and error as a script sees them: data or nothing on standard
        // output, messages on standard error, -q silencing the summaries.
        Step quietEncrypt{{"encrypt", "-q", "-p", "pw", "-o", "a.trn", "notes.txt", "data.bin"}, 0};
        quietEncrypt.check = [](const CliRun& run) { EXPECT_EQ(run.err, ""); };
        Step quietDecrypt{{"decrypt", "--quiet", "-p", "pw", "-C", "out", "a.trn"}, 0};
        quietDecrypt.check = [](const CliRun& run) { EXPECT_EQ(run.err, ""); };
        // The reason goes only with the failure it explains.
        Step shortPassword{{"encrypt", "-p", "short", "-o", "b2.trn", "notes.txt"},
                           1,
                           {},
                           {"tarnel: Password is less than 8 characters.\n"}};
        shortPassword.check = [](const CliRun& run) {
            EXPECT_EQ(run.err.find("b2.trn"), std::string::npos) << run.err;
        };
        Step quietList{{"list", "-q", "-p", "pw", "a.trn"}, 0, {"2 files in A.TRN\n"}};
        quietList.check = [](const CliRun& run) { EXPECT_EQ(run.err, ""); };
        scripts.push_back(
            {"streams_and_quiet",
             {{"short", "seven77\n"}},
             {quietEncrypt,
              quietList,
              quietDecrypt,
              {{"list", "NOTHERE.TRN"},
               1,
               {},
               {"tarnel: Error opening NOTHERE.TRN: NOTHERE.TRN: No such file or directory\n"}},
              {{"list", "-q", "out"}, 1, {}, {"tarnel: Error opening OUT: out: Is a directory\n"}},
              {{"decrypt", "-q", "-p", "pw", "-C", "out", "a.trn"},
               1,
               {},
               {"tarnel: 2 of 2 files not extracted\n"}},
              // A failed create stops the job: what it did not reach counts as well.
              {{"decrypt", "-p", "pw", "-C", "/proc", "a.trn"},
               1,
               {},
               {"tarnel: Error creating data.bin\n", "tarnel: 2 of 2 files not extracted\n"}},
              {{"encrypt", "-p", "pw", "-o", "nowhere/b.trn", "notes.txt"},
               1,
               {},
               {"tarnel: Cannot encrypt to nowhere/b.trn:\nNo such file or directory\n"}},
              {{"encrypt", "-p", "pw", "-o", "b.trn", "notes.txt/x"},
               1,
               {},
               {"tarnel: notes.txt/x: Not a directory\n"}},
              shortPassword},
             {{"out/notes.txt", kNotes}, {"out/data.bin", kData}}});
    }

    scripts.push_back(
        {"replace_only_with_force",
         {{"a.trn", "old"}},
         {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"},
           2,
           {},
           {"tarnel: a.trn exists; use --force to replace it\n"
            "Try 'tarnel encrypt --help' for more information.\n"}},
          {{"encrypt", "-p", "pw", "-f", "ascii", "-o", "mail.asc", "data.bin"}, 0},
          {{"split", "-l", "200", "mail.asc"}, 0},
          {{"split", "-l", "200", "mail.asc"},
           2,
           {},
           {"tarnel: mail.T01, mail.T02, mail.T03 exist; use --force to replace them\n"}},
          {{"split", "-l", "100", "mail.asc"}, 2, {}, {"mail.T01, mail.T02, mail.T03 exist"}},
          {{"split", "--force", "-l", "200", "mail.asc"}, 0, {}, {"split into 3 files"}},
          {{"encrypt", "--force", "-p", "pw", "-o", "a.trn", "notes.txt"}, 0},
          {{"decrypt", "-p", "pw", "-C", "out", "a.trn"}, 0}},
         {{"out/notes.txt", kNotes}, {"mail.T04", std::nullopt}}});

    {
        // The password as the first line of a descriptor: --password-fd, -p /dev/fd/N.
        const auto onDescriptor60 = [] {
            ::close(60);
            ASSERT_EQ(::fcntl(60, F_GETFD), -1) << "descriptor 60 is taken";
            const int fd = ::open("pw", O_RDONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::dup2(fd, 60), 60);
            ::close(fd);
        };
        Step fd{{"decrypt", "--password-fd", "60", "-C", "one", "a.trn"}, 0};
        fd.before = onDescriptor60;
        Step devFd{{"decrypt", "-p", "/dev/fd/60", "-C", "two", "a.trn"}, 0};
        devFd.before = onDescriptor60;
        Step closed{{"decrypt", "--password-fd", "60", "-C", "two", "a.trn"},
                    1,
                    {},
                    {"tarnel: Error reading the password from descriptor 60: Bad file "
                     "descriptor\n"}};
        closed.before = [] { ::close(60); };
        scripts.push_back(
            {"passwords_from_descriptors",
             {{"one/.keep", ""}, {"two/.keep", ""}},
             {{{"encrypt", "-p", "-", "-o", "a.trn", "data.bin"},
               0,
               {},
               {},
               "correct horse battery\nnot read\n"},
              fd,
              devFd,
              closed,
              {{"decrypt", "-p", "-", "-C", "out", "a.trn"},
               0,
               {},
               {"1 file decrypted."},
               "correct horse battery\r\n"},
              {{"decrypt", "-p", "-", "-"},
               2,
               {},
               {"tarnel: standard input cannot carry both the password and the data"}},
              {{"list", "--password-fd", "0", "-"}, 2, {}, {"cannot carry both"}},
              {{"encrypt", "-p", "-", "-o", "b.trn", "-"}, 2, {}, {"cannot carry both"}},
              {{"encrypt", "--text", "--password-fd=0", "-o", "b.trn"},
               2,
               {},
               {"cannot carry both"}},
              {{"decrypt", "-p", "pw", "--password-fd", "60", "a.trn"},
               2,
               {},
               {"-p and --password-fd do not go together"}},
              {{"decrypt", "--password-fd", "x", "a.trn"},
               2,
               {},
               {"--password-fd takes a descriptor number, not 'x'"}}},
             {{"one/data.bin", kData}, {"two/data.bin", kData}, {"out/data.bin", kData}}});
    }

    {
        // Standard input as one entry; any form onto standard output.
        Step named{{"encrypt", "-p", "pw", "--name", "x.bin", "-o", "-", "-"}, 0};
        named.input = kData;
        named.saveOut = "x.trn";
        named.err = {"1 file encrypted to "};
        Step back{{"decrypt", "-p", "pw", "--stdout", "x.trn", "x.bin"}, 0};
        back.outIs = kData;
        back.err = {"1 file decrypted."};
        Step fromOutput{{"encrypt", "-p", "pw", "-o", "blob.trn", "-"}, 0};
        fromOutput.input = kNotes;
        Step unnamed{{"encrypt", "-p", "pw", "-o", "-", "-"}, 0};
        unnamed.input = "";
        unnamed.saveOut = "u.trn";
        Step ascii{{"encrypt", "-p", "pw", "-f", "ascii", "-o", "-", "notes.txt"}, 0};
        ascii.saveOut = "m.asc";
        ascii.check = [](const CliRun& run) {
            EXPECT_NE(run.out.find("\nBegin TRN"), std::string::npos) << run.out.substr(0, 200);
        };
        Step sfx{{"encrypt", "-p", "pw", "-f", "sfx", "-o", "-", "data.bin"}, 0};
        sfx.saveOut = "s.exe";
        sfx.check = [](const CliRun& run) {
            EXPECT_EQ(run.out.substr(0, 4),
                      "\x7f"
                      "ELF");
        };
        scripts.push_back(
            {"standard_input_and_output_in_any_form",
             {},
             {named,
              back,
              fromOutput,
              {{"list", "blob.trn"}, 0, {"\nblob   "}},
              unnamed,
              {{"list", "u.trn"}, 0, {"\nstdin  "}},
              ascii,
              {{"list", "m.asc"}, 0, {"ASCII format", "\nnotes.txt"}},
              sfx,
              {{"encrypt", "-p", "pw", "--name", "a/b", "-o", "c.trn", "-"},
               2,
               {},
               {"--name takes a file name without '/'"}},
              {{"encrypt", "-p", "pw", "--name", "n", "-o", "c.trn", "data.bin"},
               2,
               {},
               {"--name names the data of standard input"}},
              {{"encrypt", "-p", "pw", "-o", "-"}, 2, {}, {"encrypt needs at least one FILE"}}},
             {{"c.trn", std::nullopt}}});
    }

    scripts.push_back(
        {"directories_are_refused_with_a_hint",
         {{"my dir/.keep", ""}},
         {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt", "my dir/"},
           1,
           {},
           {"tarnel: my dir/ is a directory; archive it first, for example:\n"
            "  tar -c 'my dir/' | tarnel encrypt --name 'my dir.tar' -o 'my dir.trn' -\n"}},
          {{"encrypt", "-p", "pw", "-o", "a.trn", "out"},
           1,
           {},
           {"tar -c out | tarnel encrypt --name out.tar -o out.trn -\n"}}},
         {{"a.trn", std::nullopt}}});

    {
        Step good{{"test", "-p", "pw", "a.trn"}, 0};
        good.err = {"1 file tested, no errors.\n"};
        // Entries keep their names: with the sources gone, anything extracted here would show.
        good.before = [] {
            std::filesystem::remove("data.bin");
            std::filesystem::remove("notes.txt");
        };
        // PC1 is a stream cipher: a flipped byte of the last data block flips one plain byte
        // (20000 bytes fill their blocks, so the last byte is data, not padding).
        Step damaged{{"test", "-p", "pw", "a.trn"}, 1};
        damaged.before = [] {
            std::string archive = ReadWholeFile("a.trn");
            archive.back() = static_cast<char>(archive.back() ^ 0x20);
            WriteWholeFile("a.trn", archive);
        };
        damaged.err = {"tarnel: CRC-32 failure for data.bin\n",
                       "tarnel: 1 of 1 file damaged or unread: data.bin\n"};
        Step cut{{"test", "-p", "pw", "b.trn"}, 1};
        cut.before = [] {
            const std::string archive = ReadWholeFile("b.trn");
            WriteWholeFile("b.trn", archive.substr(0, archive.size() - 5000));
        };
        // The listing stops at the end of the file: the entry it cannot reach counts too.
        cut.err = {"tarnel: Unexpected end of file reached.\n",
                   "tarnel: 2 of 2 files damaged or unread: data.bin\n"};
        scripts.push_back(
            {"test_checks_without_writing",
             {},
             {{{"encrypt", "-c", "pc1", "-p", "pw", "-o", "a.trn", "data.bin"}, 0},
              {{"encrypt", "-z", "-p", "pw", "-o", "b.trn", "notes.txt", "data.bin"}, 0},
              good,
              {{"test", "-p", "pw", "b.trn", "*.txt"}, 0, {}, {"1 file tested, no errors."}},
              {{"test", "-q", "-p", "pw", "b.trn"}, 0},
              {{"test", "-p", "pw", "b.trn", "none"}, 1, {}, {"tarnel: none is not in B.TRN\n"}},
              damaged,
              cut},
             {{"data.bin", std::nullopt},
              {"notes.txt", std::nullopt},
              {"out/data.bin", std::nullopt}}});
    }

    {
        Step one{{"decrypt", "-p", "pw", "--stdout", "a.trn", "N*"}, 0};
        one.outIs = kNotes;
        one.err = {"1 file decrypted."};
        scripts.push_back(
            {"entries_chosen_by_pattern",
             {{"one/.keep", ""}, {"two/.keep", ""}},
             {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt", "data.bin", "empty.dat"}, 0},
              {{"decrypt", "-p", "pw", "-C", "one", "a.trn", "*.txt"},
               0,
               {},
               {"1 file decrypted."}},
              {{"decrypt", "-p", "pw", "-C", "two", "a.trn", "*.[bd]*", "[!n]*"},
               0,
               {},
               {"2 files decrypted."}},
              one,
              {{"decrypt", "-p", "pw", "--stdout", "a.trn", "*a*"},
               1,
               {},
               {"tarnel: --stdout writes one entry, and *a* matches 2:\n  data.bin\n  "
                "empty.dat\n"}},
              {{"decrypt", "-p", "pw", "-C", "two", "a.trn", "*.zip"},
               1,
               {},
               {"tarnel: *.zip is not in A.TRN\n"}}},
             {{"one/notes.txt", kNotes},
              {"one/data.bin", std::nullopt},
              {"two/data.bin", kData},
              {"two/empty.dat", ""},
              {"two/notes.txt", std::nullopt}}});
    }

    {
        Step json{{"list", "--json", "-p", "pw", "a.asc"}, 0};
        json.out = {"{"};
        json.check = [](const CliRun& run) {
            const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << run.out;
            EXPECT_EQ(document["cipher"], "pc1");
            EXPECT_EQ(document["form"], "ascii");
            EXPECT_EQ(document["split"], false);
            EXPECT_EQ(document["headers_encrypted"], true);
            EXPECT_EQ(document["case_sensitive"], false);
            ASSERT_EQ(document["entries"].size(), 2u);
            const nlohmann::json& latin = document["entries"][0];
            // Not UTF-8: escaped in the name, exact in name_bytes.
            EXPECT_EQ(LowerAscii(latin["name"]), "caf\\xe9.txt");
            std::string bytes;
            const std::string hex = latin["name_bytes"].get<std::string>();
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
            EXPECT_EQ(LowerAscii(bytes), "caf\xe9.txt");
            const nlohmann::json& notes = document["entries"][1];
            EXPECT_EQ(LowerAscii(notes["name"]), "notes.txt");
            EXPECT_EQ(notes.count("name_bytes"), 0u);
            EXPECT_EQ(notes["size"], kNotes.size());
            EXPECT_LT(notes["stored_size"].get<std::size_t>(), kNotes.size());
            EXPECT_EQ(notes["method"], "lzss");
            EXPECT_EQ(notes["date"], "2001-02-03T04:05:06");
            EXPECT_EQ(notes["crc32"].get<std::string>().size(), 8u);
            // Nothing but ASCII reaches the stream.
            for (const char c : run.out) {
                EXPECT_GE(static_cast<unsigned char>(c), 0x0A);
                EXPECT_LT(static_cast<unsigned char>(c), 0x80);
            }
        };
        Step stamped{{"encrypt", "-c", "pc1", "-z", "-H", "-i", "-f", "ascii", "-p", "pw", "-o",
                      "a.asc", "notes.txt", "caf\xe9.txt"},
                     0};
        stamped.before = [] {
            WriteWholeFile("caf\xe9.txt", "latin-1 name");
            std::tm moment = {};
            moment.tm_year = 101;
            moment.tm_mon = 1;
            moment.tm_mday = 3;
            moment.tm_hour = 4;
            moment.tm_min = 5;
            moment.tm_sec = 6;
            moment.tm_isdst = -1;
            const timespec times[2] = {{std::mktime(&moment), 0}, {std::mktime(&moment), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, "notes.txt", times, 0), 0);
        };
        scripts.push_back(
            {"list_as_json",
             {},
             {stamped, json, {{"list", "--json", "a.asc"}, 2, {}, {"a password is needed"}}},
             {}});
    }

    scripts.push_back(
        {"option_grammar",
         {},
         {{{"encrypt", "--help"},
           0,
           {"tarnel encrypt [options] -o OUT|- FILE...\n", "--force", "--password-fd N"}},
          {{"help", "decrypt"}, 0, {"tarnel decrypt [options] ARCHIVE|- [ENTRY...]\n"}},
          {{"test", "-h"}, 0, {"tarnel test [options]"}},
          {{"help", "wipe"}, 0, {"tarnel wipe slack-drive|free"}},
          {{"split", "--he"}, 0, {"tarnel split -l LINES"}},
          {{"-V"}, 0, {"tarnel 2.0.0\n"}},
          {{"encrypt", "--comp", "--encrypt-h", "--ci=pc1", "--form", "ascii", "--password-fi=pw",
            "--out", "a.asc", "notes.txt"},
           0,
           {},
           {"1 file encrypted to A.ASC with the PC1 algorithm."}},
          {{"decrypt", "--dir=out", "--over", "all", "--password-file", "pw", "a.asc"}, 0},
          {{"encrypt", "-zHx", "-o", "a.trn", "notes.txt"}, 2, {}, {"encrypt: unknown option -x"}},
          // "--o" is --overwrite here, the only long option of decrypt that starts so.
          {{"decrypt", "--o", "a.asc"},
           2,
           {},
           {"--overwrite takes ask, no, yes or all, not 'a.asc'"}},
          {{"decrypt", "--overwrite"}, 2, {}, {"--overwrite needs a value"}},
          {{"decrypt", "--json", "a.asc"}, 2, {}, {"decrypt: unknown option --json"}},
          {{"--frob"}, 2, {}, {"unknown option '--frob' before the command"}}},
         {{"out/notes.txt", kNotes}}});

    {
        // The archive behind the stub of a self-extracting file, and a split set read as one
        // stream, in order or not.
        Step sfxJson{{"list", "--json", "x.exe"}, 0};
        sfxJson.out = {"\"form\": \"self-extracting\""};
        Step sfxTest{{"test", "-p", "pw", "-"}, 0, {}, {"2 files tested, no errors."}};
        sfxTest.inputFrom = "x.exe";
        const auto joinParts = [](std::vector<int> order) {
            return [order] {
                std::string all;
                for (const int k : order) {
                    all += ReadWholeFile("mail.T0" + std::to_string(k));
                }
                WriteWholeFile("all.txt", all);
            };
        };
        Step joined{{"decrypt", "-p", "pw", "-C", "out", "-"}, 0, {}, {"2 files decrypted."}};
        joined.before = joinParts({1, 2, 3, 4, 5, 6, 7, 8});
        joined.inputFrom = "all.txt";
        Step swapped{{"test", "-p", "pw", "-"}, 1, {}, {"tarnel: CRC-32 failure for data.bin\n"}};
        swapped.before = joinParts({1, 3, 2, 4, 5, 6, 7, 8});
        swapped.inputFrom = "all.txt";
        Step first{{"test", "-p", "pw", "-"}, 1, {}, {"tarnel: Unexpected end of file reached."}};
        first.inputFrom = "mail.T01";
        scripts.push_back(
            {"self_extracting_files_and_split_streams",
             {{"one/.keep", ""}},
             {{{"encrypt", "-f", "sfx", "-z", "-p", "pw", "-o", "x.exe", "data.bin", "notes.txt"},
               0},
              {{"list", "x.exe"}, 0, {"2 files in X.EXE\n", "\ndata.bin        20000"}},
              {{"decrypt", "-p", "pw", "-C", "one", "x.exe"}, 0, {}, {"2 files decrypted."}},
              sfxJson,
              sfxTest,
              {{"encrypt", "-f", "ascii", "-p", "pw", "-o", "mail.asc", "data.bin", "notes.txt"},
               0},
              {{"split", "-l", "100", "mail.asc"}, 0, {}, {"split into 8 files"}},
              joined,
              swapped,
              first},
             {{"one/data.bin", kData},
              {"one/notes.txt", kNotes},
              {"out/data.bin", kData},
              {"out/notes.txt", kNotes}}});
    }

    {
        // Names that differ only in case, as another writer may store them: a typed name that
        // matches several is refused unless one is spelt exactly so.
        Step build{{"list", "c.trn"}, 0, {"3 files in C.TRN\n"}};
        build.before = [] {
            ArchiveSpec spec;
            spec.password = "correct horse battery";
            spec.entries = {{.name = "Notes.txt", .content = "mixed"},
                            {.name = "NOTES.TXT", .content = "upper"},
                            {.name = "notes.TXT", .content = "lower"}};
            WriteWholeFile("c.trn", BuildBinaryArchive(spec));
        };
        Step exact{{"decrypt", "-p", "pw", "--stdout", "c.trn", "NOTES.TXT"}, 0};
        exact.outIs = "upper";
        exact.err = {"1 file decrypted."};
        scripts.push_back(
            {"names_that_differ_only_in_case",
             {},
             {build,
              exact,
              {{"decrypt", "-p", "pw", "-C", "out", "c.trn", "notes.txt"},
               1,
               {},
               {"tarnel: notes.txt names 3 entries; give the one meant as listed:\n  Notes.txt\n"
                "  NOTES.TXT\n  notes.TXT\n"}},
              {{"decrypt", "-p", "pw", "--stdout", "c.trn", "N*"},
               1,
               {},
               {"tarnel: --stdout writes one entry, and N* matches 3:"}}},
             {{"out/Notes.txt", std::nullopt}, {"out/notes.txt", std::nullopt}}});
    }
    return scripts;
}

void PrintTo(const Script& script, std::ostream* out) {
    *out << script.name;
}

class CliScript : public CliTest, public ::testing::WithParamInterface<Script> {};

TEST_P(CliScript, Runs) {
    const Script& script = GetParam();
    std::filesystem::create_directory("out");
    for (const auto& file : kCommonFiles) {
        WriteWholeFile(file.first, file.second);
    }
    for (const auto& [path, content] : script.files) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                                ? "."
                                                : std::filesystem::path(path).parent_path());
        WriteWholeFile(path, content);
    }
    std::size_t number = 0;
    for (const Step& step : script.steps) {
        ++number;
        std::string command = "tarnel";
        for (const std::string& word : step.args) {
            command += " " + word;
        }
        SCOPED_TRACE("step " + std::to_string(number) + ": " + command);
        if (step.before) {
            step.before();
        }
        const std::string input =
            step.inputFrom.empty() ? step.input : ReadWholeFile(step.inputFrom);
        if (step.interrupt) {
            cli::RequestCancel();
        }
        const CliRun run = Run(step.args, input);
        cli::TakeCancelRequest();
        EXPECT_EQ(run.status, step.exit) << "stdout:\n" << run.out << "stderr:\n" << run.err;
        for (const std::string& fragment : step.out) {
            EXPECT_NE(run.out.find(fragment), std::string::npos)
                << "standard output lacks \"" << fragment << "\":\n"
                << run.out;
        }
        for (const std::string& fragment : step.err) {
            EXPECT_NE(run.err.find(fragment), std::string::npos)
                << "standard error lacks \"" << fragment << "\":\n"
                << run.err;
        }
        // Success reports no error; standard output carries data or nothing.
        if (step.exit == 0) {
            EXPECT_EQ(run.err.find("tarnel: "), std::string::npos) << run.err;
        }
        if (step.out.empty() && !step.outIs && step.saveOut.empty()) {
            EXPECT_EQ(run.out, "") << "standard output holds more than data";
        }
        if (step.outIs) {
            EXPECT_TRUE(run.out == *step.outIs) << "standard output differs (" << run.out.size()
                                                << " bytes, expected " << step.outIs->size() << ")";
        }
        if (!step.saveOut.empty()) {
            WriteWholeFile(step.saveOut, run.out);
        }
        if (step.check) {
            step.check(run);
        }
    }
    for (const auto& [path, content] : script.after) {
        if (!content) {
            EXPECT_FALSE(std::filesystem::exists(path)) << path << " should not exist";
        } else {
            EXPECT_TRUE(std::filesystem::exists(path)) << path << " is missing";
            EXPECT_TRUE(ReadWholeFile(path) == *content) << path << " differs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tarnel, CliScript, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& param) {
                             return param.param.name;
                         });

}  // namespace
}  // namespace tarnel::testing_support
