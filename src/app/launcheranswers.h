// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the launcher says by itself, before (and without) the toolkit: the answers to
// --help and --version, and why a start cannot go on. Plain C++, like the command words.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvanel::app {

// The exit code of a start that should become the instance but cannot.
constexpr int kExitCannotStart = 1;

// The command words with what each does, the options and the exit codes.
std::string usageText();
// The version and the licence.
std::string versionText();

// "--help" or "--version" as the first argument: prints the answer to `out` and gives the
// exit code (0, or 1 when it could not be written). Nothing for any other argument.
std::optional<int> answerOption(std::string_view firstArgument, std::FILE* out);

// What a command word's start says when no instance runs to take the word.
std::string notRunningText(std::string_view word);

// Why this start cannot become the instance for want of a display; empty when it can:
// DISPLAY or WAYLAND_DISPLAY is set, QT_QPA_PLATFORM names a platform, or the command line
// chooses one with -platform.
using EnvironmentLookup = std::function<const char*(const char*)>;
std::string noDisplayReason(int argc, const char* const* argv, const EnvironmentLookup& lookup);

}  // namespace korvanel::app
