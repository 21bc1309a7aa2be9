// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/launcheranswers.h"

#include "app/commandwords.h"

#include <cstring>
#include <iterator>

namespace korvanel::app {

namespace {

struct WordMeaning {
    std::string_view word;
    std::string_view meaning;
};
// Descriptions for the usage text, looked up by word; a word listed in SwitchWords or CommandWords
// but missing here is shown with "?".
constexpr WordMeaning kMeanings[] = {
    {"on", "take a modem port and listen for calls"},
    {"off", "release the port"},
    {"toggle", "release the port while listening, take one otherwise"},
    {"about", "show the about window; ends when it is closed"},
    {"simulate", "raise the alarm as if a call had come in"},
    {"stopsignal", "answer a running alarm"},
    {"help", "open the help page"},
    {"calls", "open the call list"},
};

// Each line is two spaces, the word padded to 12 columns, then its meaning: "on" gets 10 spaces of
// padding, while a word of 12 characters or more gets just one. The search does not stop at a
// match, so a word listed twice would take its last meaning.
void addWord(std::string& text, std::string_view word) {
    std::string_view meaning = "?";
    for (const WordMeaning& m : kMeanings) {
        if (m.word == word) {
            meaning = m.meaning;
        }
    }
    text += "  ";
    text += word;
    text.append(word.size() < 12 ? 12 - word.size() : 1, ' ');
    text += meaning;
    text += '\n';
}

// A null pointer and an empty value both count as unset.
bool isSet(const char* value) {
    return value && *value;
}

}  // namespace

std::string usageText() {
    std::string text =
        "Usage: korvanel [WORD]\n"
        "       korvanel --calls [--missed] [--since YYYY-MM-DD]\n"
        "       korvanel --help | --version\n"
        "\n"
        "Korvanel signals incoming telephone calls from a modem, from the system tray.\n"
        "Without a word it starts, unless it already runs for this user and display.\n"
        "With a word it hands the word to the running Korvanel, waits until it is done\n"
        "and ends:\n";
    // The switch words come first, then the command words, each in its list's own order.
    for (const std::string_view word : SwitchWords) {
        addWord(text, word);
    }
    for (const std::string_view word : CommandWords) {
        addWord(text, word);
    }
    text +=
        "Words are compared without regard to case; only the first argument counts, and\n"
        "a word Korvanel does not know starts it like no word.\n"
        "\n"
        "Options:\n"
        "  --help      print this text and end\n"
        "  --version   print the version and end\n"
        "  --calls     print the call history, newest first, one call per line, tab-\n"
        "              separated: start time (ISO 8601), outcome (answered,\n"
        "              answered-elsewhere, missed, blocked, unknown), number, name,\n"
        "              rings, source; needs no display and no running Korvanel\n"
        "  --missed    with --calls: only missed calls\n"
        "  --since YYYY-MM-DD\n"
        "              with --calls: only calls from that day on\n"
        "\n"
        "Exit status:\n"
        "  0  Korvanel ran and was closed; a word of about, simulate, stopsignal, help or\n"
        "     calls was delivered; or Korvanel runs already and there was no word to\n"
        "     deliver; or --calls printed the calls (also none)\n"
        "  1  a word of on, off or toggle was delivered; or Korvanel could not start (no\n"
        "     display, or its library could not be loaded); or --calls could not read\n"
        "     the call history\n"
        "  2  a command word was given but Korvanel is not running; nothing was sent\n"
        "\n"
        "More in korvanel(1).\n";
    return text;
}

std::string versionText() {
    return "korvanel " KORVANEL_VERSION_TEXT
           "\n"
           "Copyright (C) " KORVANEL_PRODUCT_YEARS " " KORVANEL_MAKER
           "\n"
           "License GPL-3.0-or-later: GNU GPL version 3 or later "
           "<https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Only --help and --version are answered; any other argument gives nullopt and leaves the start to
// the caller. The status is 0 only when both the write and the flush succeed, so an output that
// cannot be written yields 1; the flush runs even after a failed write.
std::optional<int> answerOption(std::string_view firstArgument, std::FILE* out) {
    std::string text;
    if (firstArgument == "--help") {
        text = usageText();
    } else if (firstArgument == "--version") {
        text = versionText();
    } else {
        return std::nullopt;
    }
    const bool written = std::fputs(text.c_str(), out) >= 0;
    return std::fflush(out) == 0 && written ? 0 : 1;
}

std::string notRunningText(std::string_view word) {
    return "Korvanel is not running; \"" + std::string(word) + "\" was not sent";
}

// An empty string means a display can be reached: any of the three variables set and non-empty, or
// a -platform or --platform argument anywhere after the program name. Otherwise the text is the
// reason shown to the user.
std::string noDisplayReason(int argc, const char* const* argv, const EnvironmentLookup& lookup) {
    if (isSet(lookup("DISPLAY")) || isSet(lookup("WAYLAND_DISPLAY")) ||
        isSet(lookup("QT_QPA_PLATFORM"))) {
        return {};
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return {};
        }
    }
    // The message names only DISPLAY and WAYLAND_DISPLAY, though a non-empty QT_QPA_PLATFORM or a
    // platform argument would also have let the start go on.
    return "no display to show the tray icon on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "start Korvanel in the desktop session, or set QT_QPA_PLATFORM=offscreen to run it "
           "without one";
}

}  // namespace korvanel::app
