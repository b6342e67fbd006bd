/*
 * Maps function keys, Alt+letters and Alt+digits to the runtime's key codes and back, and sorts
 * any event code into the INKEY mask bit it belongs to. FunctionKey works F1..F10 out from
 * arithmetic runs and F11/F12 from offsets below their constants. AltKey and AltKeyChar share one
 * alphabetical table, so a code AltKey gives back is turned by AltKeyChar into the upper-case
 * letter. No function keeps state.
 */
#include "console/keys.h"

namespace xb::con {

int FunctionKey(int n, bool shift, bool ctrl, bool alt) noexcept {
  if (n < 1 || n > 12) return 0;
  if (n <= 10) {
    // Alt is tested before Ctrl and Ctrl before Shift, so with several set only one wins: n=3 with
    // Alt and Shift gives -32, Alt+F3.
    if (alt) return -29 - n;          // Alt+F1 -30 .. Alt+F10 -39
    if (ctrl) return -19 - n;         // Ctrl+F1 -20 .. Ctrl+F10 -29
    if (shift) return -9 - n;         // Shift+F1 -10 .. Shift+F10 -19
    // F1's 28 breaks the run, so it is taken apart; F2 is 1-2 = -1, F10 is -9.
    return n == 1 ? K_F1 : 1 - n;     // F1 28, F2 -1 .. F10 -9
  }
  // The F11/F12 codes run downwards (K_F11 -40, K_F12 -41), hence the subtraction.
  int k = n - 11;                     // 0 for F11, 1 for F12
  if (alt) return K_ALT_F11 - k;
  if (ctrl) return K_CTRL_F11 - k;
  if (shift) return K_SH_F11 - k;
  return K_F11 - k;
}

namespace {
// Alt+letter codes in alphabetical order.
constexpr int kAltLetters[26] = {K_ALT_A, K_ALT_B, K_ALT_C, K_ALT_D, K_ALT_E, K_ALT_F, K_ALT_G,
                                 K_ALT_H, K_ALT_I, K_ALT_J, K_ALT_K, K_ALT_L, K_ALT_M, K_ALT_N,
                                 K_ALT_O, K_ALT_P, K_ALT_Q, K_ALT_R, K_ALT_S, K_ALT_T, K_ALT_U,
                                 K_ALT_V, K_ALT_W, K_ALT_X, K_ALT_Y, K_ALT_Z};
}  // namespace

int AltKey(char c) noexcept {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return kAltLetters[c - 'A'];
  if (c == '0') return K_ALT_0;
  // Alt+1..Alt+9 are consecutive, but Alt+0 comes after them (385), so '0' is handled on its own
  // line.
  if (c >= '1' && c <= '9') return K_ALT_1 + (c - '1');
  return 0;
}

char AltKeyChar(int code) noexcept {
  // The Alt+letter codes follow scan codes, not the alphabet, so a linear search is needed.
  for (int i = 0; i < 26; ++i)
    if (kAltLetters[i] == code) return static_cast<char>('A' + i);
  if (code == K_ALT_0) return '0';
  if (code >= K_ALT_1 && code <= K_ALT_9) return static_cast<char>('1' + code - K_ALT_1);
  return 0;
}

int MaskOf(int code) noexcept {
  switch (code) {
    case K_MOUSEMOVE:
    case K_MMLEFTDOWN:
    case K_MMRIGHTDOWN:
    case K_MMMIDDLEDOWN:
    case K_NCMOUSEMOVE:
      return INKEY_MOVE;
    case K_LBUTTONDOWN:
    case K_LDBLCLK:
      return INKEY_LDOWN;
    case K_LBUTTONUP:
      return INKEY_LUP;
    case K_RBUTTONDOWN:
    case K_RDBLCLK:
      return INKEY_RDOWN;
    case K_RBUTTONUP:
      return INKEY_RUP;
    case K_MBUTTONDOWN:
    case K_MBUTTONUP:
    case K_MDBLCLK:
      return INKEY_MMIDDLE;
    case K_MWFORWARD:
    case K_MWBACKWARD:
      return INKEY_MWHEEL;
    case HB_K_RESIZE:
    case HB_K_CLOSE:
    case HB_K_GOTFOCUS:
    case HB_K_LOSTFOCUS:
      return INKEY_GTEVENT;
    default:
      // Any code not listed, including unknown ones, counts as keyboard.
      return INKEY_KEYBOARD;
  }
}

}  // namespace xb::con
