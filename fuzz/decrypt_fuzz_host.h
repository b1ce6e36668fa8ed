// The Host of the decrypt fuzz target: every dialog answers the way that goes furthest (the
// fixed password, OK, Yes, All, go on), nothing is shown, the clock moves 10 ms per event pump
// so that waitPumping returns at once. The clipboard and the editor are plain line stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "format_fuzz_host.h"
#include "host/host.h"
#include "host/question.h"

namespace tarnel {

inline constexpr std::string_view kDecryptFuzzPassword = "fuzz";

// Everything it does not answer itself it leaves to the quiet FuzzHost.
class DecryptFuzzHost : public FuzzHost {
  public:
    std::string clipboard;
    LineStore editor;
    std::vector<std::string> lines;
    std::vector<bool> selected;
    std::set<std::string> panels;  // every name the job worked on

    std::optional<SecretBytes> AskDecryptPassword(std::string_view, bool) override {
        return SecretBytes(kDecryptFuzzPassword);
    }
    void SetGaugePanel(std::string_view text) override { panels.emplace(text); }
    void ProcessEvents() override { now_ += 10; }
    std::uint64_t TickCount() override { return now_; }
    bool ClipboardHasText() override { return true; }
    void PasteClipboardText(LineStore& store) override { store.AssignText(clipboard); }
    bool CopyToClipboard(const LineStore& store, ClipboardText) override {
        clipboard = store.JoinedText();
        return true;
    }
    void ReadEditorText(LineStore& into) override { into = editor; }
    void SetEditorText(const LineStore& text) override { editor = text; }
    void ClearDecryptList() override {
        lines.clear();
        selected.clear();
    }
    void AddDecryptLine(std::string_view line) override {
        lines.emplace_back(line);
        selected.push_back(false);
    }
    std::size_t DecryptLineCount() override { return lines.size(); }
    bool IsDecryptLineSelected(std::size_t index) override {
        return index < selected.size() && selected[index];
    }
    void SelectAllDecryptLines() override { selected.assign(lines.size(), true); }

  protected:
    Answer AskMessageBox(Question, MessageKind, Buttons buttons, std::string_view) override {
        return FurthestAnswer(buttons);
    }

  private:
    std::uint64_t now_ = 0;
};

}  // namespace tarnel
