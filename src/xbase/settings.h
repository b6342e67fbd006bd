// The runtime's SET() settings, and the parts of the runtime's state that a
// later multi-window register will keep per thread (reached through State()).
#pragma once

#include <string>

#include "xbase/value.h"

namespace xb {

// SET() numbers as the runtime numbers them.
enum SetId : int {
  _SET_EXACT = 1,
  _SET_FIXED = 2,
  _SET_DECIMALS = 3,
  _SET_DATEFORMAT = 4,
  _SET_EPOCH = 5,
  _SET_PATH = 6,
  _SET_DEFAULT = 7,
  _SET_EXCLUSIVE = 8,
  _SET_SOFTSEEK = 9,
  _SET_UNIQUE = 10,
  _SET_DELETED = 11,
  _SET_CANCEL = 12,
  _SET_DEBUG = 13,
  _SET_TYPEAHEAD = 14,
  _SET_COLOR = 15,
  _SET_CURSOR = 16,
  _SET_CONSOLE = 17,
  _SET_ALTERNATE = 18,
  _SET_ALTFILE = 19,
  _SET_DEVICE = 20,
  _SET_EXTRA = 21,
  _SET_EXTRAFILE = 22,
  _SET_PRINTER = 23,
  _SET_PRINTFILE = 24,
  _SET_MARGIN = 25,
  _SET_BELL = 26,
  _SET_CONFIRM = 27,
  _SET_ESCAPE = 28,
  _SET_INSERT = 29,
  _SET_EXIT = 30,
  _SET_INTENSITY = 31,
  _SET_SCOREBOARD = 32,
  _SET_DELIMITERS = 33,
  _SET_DELIMCHARS = 34,
  _SET_WRAP = 35,
  _SET_MESSAGE = 36,
  _SET_MCENTER = 37,
  _SET_SCROLLBREAK = 38,
  _SET_EVENTMASK = 39,
  _SET_VIDEOMODE = 40,
  _SET_MBLOCKSIZE = 41,
  _SET_MFILEEXT = 42,
  _SET_STRICTREAD = 43,
  _SET_OPTIMIZE = 44,
  _SET_AUTOPEN = 45,
  _SET_AUTORDER = 46,
  _SET_AUTOSHARE = 47,
  _SET_COUNT = 48,
};

// Gets a setting; SetSetting returns the previous value. The values are those
// SET() reports: logicals, numbers, texts.
const Value& GetSetting(int id);
Value SetSetting(int id, Value v);

// Quick reads of the settings that hot paths test.
bool SetExact();
bool SetDeleted();
bool SetSoftSeek();
bool SetExclusive();
int SetDecimals();
bool SetFixed();
int SetEpoch();
const std::string& SetDateFormat();

// SET CENTURY: whether the date format shows four-digit years. Switching it
// widens or narrows the year of SET DATE FORMAT ("dd.mm.yy" <-> "dd.mm.yyyy");
// returns the previous state.
bool CenturyOn();
bool SetCentury(bool on);

}  // namespace xb
