#pragma once

/** The words of nelupdate's JSON lines: what a script reads, and what install
    --all reads of its children's lines and writes again. The parent and its
    children are two processes of one program; these names are the protocol
    between them, and the fleet's module parses the same lines, so a word is
    changed here or nowhere. Each is spelled as it is named. */
namespace jsonWord
{
// The "event" field's values, one per kind of line.
constexpr const char* check = "check";
constexpr const char* progress = "progress";
constexpr const char* mainText = "mainText";
constexpr const char* messageText = "messageText";
constexpr const char* verifying = "verifying";
constexpr const char* result = "result";
// install --all's last line.
constexpr const char* summary = "summary";
// nelupdate ports --json: its one line.
constexpr const char* ports = "ports";

// The fields. "event" first in every line; install --all puts the device's
// key in "device" after it, in each line it passes on.
constexpr const char* event = "event";
constexpr const char* device = "device";
// progress
constexpr const char* value = "value";
constexpr const char* range = "range";
constexpr const char* percent = "percent";
constexpr const char* block = "block";
constexpr const char* blocks = "blocks";
// mainText, messageText, check, result
constexpr const char* text = "text";
constexpr const char* reason = "reason";
constexpr const char* log = "log";
// check
constexpr const char* verdict = "verdict";
constexpr const char* updateOffered = "updateOffered";
constexpr const char* input = "input";
constexpr const char* output = "output";
constexpr const char* index = "index";
constexpr const char* name = "name";
constexpr const char* file = "file";
constexpr const char* passedBy = "passedBy";
constexpr const char* target = "target";
constexpr const char* currentVersion = "currentVersion";
constexpr const char* latestVersion = "latestVersion";
// result, and each device of the summary; "verified" lists the blocks the
// device reported after the update, each a "block" and its "version".
constexpr const char* outcome = "outcome";
constexpr const char* exitCode = "exitCode";
constexpr const char* verified = "verified";
constexpr const char* version = "version";
// verifying
constexpr const char* seconds = "seconds";
// summary: its "devices", and its "counts" of each way a device can end
// (see RackCounts): "verified" and the five below.
constexpr const char* devices = "devices";
constexpr const char* counts = "counts";
constexpr const char* installed = "installed";
constexpr const char* notTaken = "notTaken";
constexpr const char* unverified = "unverified";
constexpr const char* alreadyInstalled = "alreadyInstalled";
constexpr const char* failed = "failed";

// ports: the text the names were matched against, each kind of port, each
// with its device number, name and whether it is the one chosen, and each
// device by its key, with its ports' identifiers.
constexpr const char* portText = "portText";
constexpr const char* inputs = "inputs";
constexpr const char* outputs = "outputs";
constexpr const char* chosen = "chosen";
constexpr const char* key = "key";
constexpr const char* identifier = "identifier";

// The "outcome" of a device of install --all whose child gave none of its
// own: it could not be started, or it ended with an exit code that has no name.
constexpr const char* notStarted = "notStarted";
} // namespace jsonWord
