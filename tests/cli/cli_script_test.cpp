// tarnel as a user drives it: scripts of command lines run in-process in a scratch directory,
// each step with its standard input, the fragments its outputs must hold and its exit status,
// and the files that must (or must not) be there at the end.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/signals.h"
#include "cli_fixture.h"

namespace tarnel::testing_support {
namespace {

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
    std::vector<std::string> out;      // fragments of standard output
    std::vector<std::string> err;      // fragments of standard error
    std::string input;                 // standard input
    std::string inputFrom;             // or the content of this file as standard input
    std::optional<std::string> outIs;  // standard output exactly
    std::string saveOut;               // standard output kept in this file
    bool interrupt = false;            // Ctrl-C pending as the command starts
    std::function<void()> before;      // changes the scratch directory first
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
    return {{dir + "/NOTES.TXT", kNotes}, {dir + "/DATA.BIN", kData}, {dir + "/EMPTY.DAT", ""}};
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
         {{"out/DATA.BIN", kData}}});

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
         {{"a.trn", std::nullopt}, {"out/DATA.BIN", kData}}});

    scripts.push_back(
        {"archive_from_standard_input",
         {},
         {{{"encrypt", "-p", "pw", "-f", "ascii", "-o", "a.asc", "notes.txt", "data.bin"}, 0},
          {{"encrypt", "-p", "pw", "-H", "-o", "a.trn", "notes.txt", "data.bin"}, 0},
          {{"list", "-p", "pw", "-"}, 0, {"2 files in STDIN\n", "ASCII format"}, {}, "", "a.asc"},
          {{"list", "-p", "pw", "-"}, 0, {"2 files in STDIN\n", "Binary format"}, {}, "", "a.trn"},
          {{"decrypt", "-p", "pw", "-C", "out", "-"}, 0, {}, {"2 files decrypted."}, "", "a.trn"},
          {{"list", "-"}, 1, {}, {"STDIN is not a valid TRN file.\n"}, "no archive here\n"}},
         {{"out/NOTES.TXT", kNotes}, {"out/DATA.BIN", kData}}});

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
         {{"one/NOTES.TXT", kNotes},
          {"one/DATA.BIN", std::nullopt},
          {"two/EMPTY.DAT", std::nullopt}}});

    scripts.push_back({"overwrite_modes",
                       {{"out/NOTES.TXT", "old"}},
                       {{{"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"}, 0},
                        // Skipped entries are not extracted: the exit status says so.
                        {{"decrypt", "-p", "pw", "-C", "out", "a.trn"},
                         1,
                         {},
                         {"NOTES.TXT already exists.  Overwrite? No\n", "0 files decrypted.\n",
                          "tarnel: 1 of 1 file not extracted\n"}},
                        {{"decrypt", "-p", "pw", "--overwrite", "no", "-C", "out", "a.trn"},
                         1,
                         {},
                         {"0 files decrypted.\ntarnel: 1 of 1 file not extracted\n"}},
                        {{"decrypt", "-p", "pw", "--overwrite", "yes", "-C", "out", "a.trn"},
                         0,
                         {},
                         {"1 file decrypted."}}},
                       {{"out/NOTES.TXT", kNotes}}});

    {
        Step damage{{"decrypt", "-p", "pw", "-C", "out", "a.trn"}, 1};
        damage.err = {"tarnel: CRC-32 failure for DATA.BIN\n", "1 file decrypted.\n",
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
             {{"out/DATA.BIN",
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
             {{"out/NOTES.TXT", "old"}},
             {encrypt, {{"encrypt", "-p", "pw", "-o", "b.trn", "notes.txt"}, 0}, decrypt},
             {{"a.trn", std::nullopt}, {"out/NOTES.TXT", "old"}}});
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
         {{"out/DATA.BIN", kData}, {"mail.T06", std::nullopt}}});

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
                       {{"out/NOTES.TXT", kNotes}}});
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
