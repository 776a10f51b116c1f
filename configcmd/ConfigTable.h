// One device's configuration as text, indexed by item number, and the catalogue that
// ties every item number to the label under which the device lists it.
//
// The labels are the device's own bytes (plain ASCII, misspellings included) and are
// matched case-sensitively. Items 423 and 424 have no label.
#pragma once

#include <cstdint>
#include <string>

// Items of the table, 0 to 424.
constexpr int kConfigItemCount = 425;
// Items 0 to 422 carry a listing label.
constexpr int kLabelledItemCount = 423;
// Room of an item's name: a label and its NUL.
constexpr int kConfigNameRoom = 100;
// Longest value text the table keeps; the value array holds it and a NUL.
constexpr int kConfigValueMax = 350;
constexpr int kConfigValueRoom = kConfigValueMax + 1;

// The number field's values: after the dialog's reset and after a parse.
constexpr int32_t kConfigNumberReset = 421;
constexpr int32_t kConfigNumberParsed = 422;

// Value of an item that the last parse did not find.
inline constexpr char kConfigNoExist[] = "No Exist";

struct ConfigItem {
    char name[kConfigNameRoom];    // listing label; empty until the first parse
    char value[kConfigValueRoom];  // value text, or "No Exist" after a parse that missed it
    int32_t number;                // 421 after a reset, 422 after a parse; nothing reads it
    uint8_t present;               // 1 when the last parse found and stored the item
};

// The table of the device that the remote-configuration dialog shows. Static storage,
// all zero at start. No lock: one configuration thread uses it at a time.
extern ConfigItem ConfigTable[kConfigItemCount];

// The listing label of an item (its trailing blanks included); empty for items 423,
// 424 and numbers outside the table. Thread safe.
std::string ConfigItemLabel(int item);

// How many characters the listing parser drops from the end of an item's value. Thread safe.
int ListingDropCount(int item);

// The dialog's reset: every value empty, present 0, number 421; names stay. Called on
// the thread that owns the table.
void ResetConfigTable(ConfigItem table[kConfigItemCount]);
