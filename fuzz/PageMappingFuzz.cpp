// The page mapping on whatever a device's listing holds as a value and whatever a control
// holds: what a control shows is text a window can take (UTF-8) or a selection its combo
// has; a control left as a Load filled it makes nothing to send; a value made from any
// content is sent exactly when it differs.
//
// Input: bytes 0-1 choose the mapped control or cell, byte 2 the language and what the
// control holds besides the stored value (bits 1-2: nothing else, an edited text, a
// selection, both), byte 3 the selection; then the stored value (the device's bytes)
// up to the first 0xFF, the control's text after it.
#include "FuzzText.h"
#include "remoteconfig/PageMapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using remoteconfig::Kind;

bool DecimalText(const std::string& s)
{
    if (s.empty())
        return false;
    for (size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Whether the stored value is one the control can show as it is, so that a Set after a
// Load without edits must send nothing.
bool ShownAsItIs(const remoteconfig::MapEntry& e, std::string_view stored)
{
    const int v = remoteconfig::DecimalValue(stored);
    switch (e.kind) {
    case Kind::Text:
    case Kind::Number:
    case Kind::Index:
        return true;
    case Kind::Socket:
        return v == 10 || v == 11;
    case Kind::Choice:
        if (e.choices)
            for (const auto& c : e.choices->entries)
                if (c.value == v)
                    return true;
        return false;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 2048)
        return 0;
    const auto mapping = remoteconfig::Mapping();
    const remoteconfig::MapEntry& entry = mapping[(size_t(data[0]) << 8 | data[1]) % mapping.size()];
    const bool chinese = data[2] & 1;
    const int edits = data[2] >> 1 & 3;
    const int selection = int(data[3]) - 2;   // -2 .. 253
    const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const size_t cut = rest.find('\xFF');
    const std::string stored(rest.substr(0, cut));
    const std::string typed(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));

    const remoteconfig::Shown shown = remoteconfig::ShowValue(entry, stored, chinese);
    if (!ValidUtf8(shown.text))
        std::abort();
    if (shown.what == remoteconfig::Shown::What::Selection &&
        (shown.selection < -1 || shown.selection >= std::max(entry.comboCount, entry.kind == Kind::Socket ? 2 : 0)))
        std::abort();

    // The control as the Load left it.
    remoteconfig::ControlContent filled;
    filled.text = shown.what == remoteconfig::Shown::What::Text ? shown.text : std::string();
    filled.selection = shown.what == remoteconfig::Shown::What::Selection ? shown.selection : -1;
    if (entry.kind == Kind::Text || entry.kind == Kind::Number)
        filled.filledGbk = stored;
    const std::optional<std::string> same = remoteconfig::MakeValue(entry, filled, chinese);
    if (ShownAsItIs(entry, stored) && remoteconfig::Differs(entry, same, stored))
        std::abort();

    // The control after the operator's edits: a text, a selection, or both.
    remoteconfig::ControlContent edited = filled;
    if (edits & 1) {
        edited.text = typed;
        edited.filledGbk.reset();
    }
    if (edits & 2)
        edited.selection = selection;
    const std::optional<std::string> made = remoteconfig::MakeValue(entry, edited, chinese);
    if (made && entry.kind != Kind::Text && entry.kind != Kind::Number && !DecimalText(*made))
        std::abort();
    if ((entry.kind == Kind::Index || entry.kind == Kind::Socket) && made.has_value() != (edited.selection >= 0))
        std::abort();
    const std::optional<std::string> toWrite = remoteconfig::ValueToWrite(entry, edited, stored, chinese);
    if (toWrite.has_value() != remoteconfig::Differs(entry, made, stored) || (toWrite && toWrite != made))
        std::abort();
    return 0;
}
