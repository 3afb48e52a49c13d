/*
 * Paints each frame afresh from the globals: the table, then the cards, then the panel that
 * game_state asks for. Later drawing covers earlier drawing, so the order of calls decides what is
 * seen. Drawing also moves the game on in two places: DrawStatusBar counts the blinking of the
 * warning, and DrawFrame steps the automatic moves while the game settles.
 */
#include "game/screen_drawing.h"

#include <cstdint>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/game_states.h"
#include "media/commands_2d.h"
#include "runtime/string_funcs.h"
#include "runtime/string_ops.h"

namespace {

// RgbColour values (0x00BBGGRR).
constexpr Number kTable = 32768;
constexpr Number kSlotLight = 44800;
constexpr Number kSlotDark = 21760;
constexpr Number kSlotFill = 29952;
constexpr Number kBoxFill = 12434877;
constexpr Number kBoxDark = 8421504;
constexpr Number kBoxLight = 16777215;
constexpr Number kInputField = 11579568;
constexpr Number kHighlight = 1052688;

void Print(const char* text, Number x, Number y) {
  BasicString s(text);
  print_text(s, x, y);
}

void Print(BasicString& text, Number x, Number y) { print_text(text, x, y); }

void MessageBox(Number x, Number y, Number w, const char* text) {
  DrawBox(x, y, w, 24);
  set_font(0);
  // The text height is fixed at 115, which is 7 pixels below the top edge only for y 108, the
  // value DrawFrame passes. Another y needs another text height.
  Print(text, x + 10, 115);
}

// UpdateBestTime runs when this box is closed, so a new record still shows the former best time
// here.
void DrawWinBox() {
  DrawBox(64, 95, 192, 50);
  set_font(0);
  Print("Congratulations, you win!", 74, 102);
  BasicString yours = concat("Your Time  ", FormatTime(clock_minutes, clock_seconds));
  Print(yours, 102, 115);
  if (best_minutes + best_seconds == 0) {
    Print("Best Time  -:--", 102, 128);
  } else {
    BasicString best = concat("Best Time  ", FormatTime(best_minutes, best_seconds));
    Print(best, 102, 128);
  }
}

}  // namespace

Number StatisticsPercent(Number wins, Number losses) {
  // Whole numbers: wins * 100 first, then the division, so 97 of 97 is 100
  // and not the 99 that 97 * (100 / 97) in floating point gives.
  const int64_t w = number_to_int(wins);
  const int64_t games = w + number_to_int(losses);
  if (w <= 0 || games <= 0) return 0;
  return static_cast<Number>(w * 100 / games);
}

void DrawTable() {
  if (background_loaded == 1) {
    draw_sprite(55, 0, 0);
    return;
  }
  draw_rect(0, 0, 320, 240, kTable);
  for (Number h = 0; h <= 1; ++h) {
    for (Number j = 0; j <= 3; ++j) {
      // h = 0 gives the free cells at x 2, 39, 76 and 113, h = 1 the foundations at 171, 208, 245
      // and 282. DrawCards uses the same places for row 1.
      const Number x0 = 37 * j + 2 + 169 * h;
      const Number x1 = x0 + 35;
      draw_line(x1, 49, x1, 2, kSlotLight);
      draw_line(x1, 49, x0, 49, kSlotLight);
      draw_line(x0, 2, x1, 2, kSlotDark);
      draw_line(x0, 2, x0, 49, kSlotDark);
      draw_rect(x0 + 1, 3, 34, 46, kSlotFill);
    }
  }
}

void DrawBox(Number x, Number y, Number w, Number h) {
  draw_rect(x, y, w, h, kBoxFill);
  const Number x2 = x + w;
  const Number y2 = y + h;
  draw_line(x2, y2, x, y2, kBoxDark);
  draw_line(x2, y2, x2, y, kBoxDark);
  draw_line(x, y, x2, y, kBoxLight);
  draw_line(x, y, x, y2, kBoxLight);
}

void DrawCards() {
  for (Number c = 1; c <= 4; ++c) {
    if (BoardAt(c, 1) > 0) draw_sprite(BoardAt(c, 1), 37 * c - 35, 2);
    if (selected_column == c && selected_row == 1) draw_sprite(53, 37 * c - 36, 1);
  }
  for (Number c = 5; c <= 8; ++c)
    if (BoardAt(c, 1) > 0) draw_sprite(BoardAt(c, 1), 37 * c - 14, 2);
  // Rows are drawn from the top down because cards overlap: each starts 10 pixels lower, from y 56
  // for row 2 to y 206 for row 17. The selection mark, sprite 53, follows its own card, so cards
  // further down lie over it.
  for (Number r = 2; r <= 17; ++r) {
    for (Number c = 1; c <= 8; ++c) {
      if (BoardAt(c, r) > 0) draw_sprite(BoardAt(c, r), 40 * c - 38, 10 * r + 36);
      if (selected_column == c && selected_row == r) draw_sprite(53, 40 * c - 39, 10 * r + 35);
    }
  }
  if (game_state == 0) draw_sprite(54, cursor_x, cursor_y);
}

void DrawStatusBar() {
  if (warning_active == 1) {
    // Thirteen calls count up and the fourteenth flips blink_phase, so a full warning takes 4 * 14
    // = 56 drawn status bars. The even number of flips brings blink_phase back to where it
    // started.
    if (blink_frames <= 12) {
      blink_frames = blink_frames + 1;
    } else {
      blink_frames = 0;
      blink_phase = 1 - blink_phase;
      blink_toggles = blink_toggles + 1;
      if (blink_toggles > 3) {
        warning_active = 0;
        blink_toggles = 0;
      }
    }
  }
  DrawBox(0, 226, 320, 14);
  if (blink_phase == 1) draw_rect(1, 227, 319, 13, kHighlight);
  set_font(blink_phase);
  if (game_id > 0) {
    BasicString text = concat("Game ID: ", game_id);
    Print(text, 5, 228);
  } else {
    Print("Game ID: -", 5, 228);
  }
  BasicString t = FormatTime(clock_minutes, clock_seconds);
  // Aligns the time to the right at 7 pixels a character: "0:05" starts at 317 - 28 = 289.
  Print(t, 317 - 7 * t.length(), 228);
}

BasicString FormatTime(Number minutes, Number seconds) {
  const BasicString m(minutes);
  const BasicString s(seconds);
  const BasicString pad(":00");
  // Takes 3 minus the length of the seconds from ":00": 5 gets ":0" and 45 gets ":". Seconds must
  // stay below 100, or the colon is lost.
  return concat(concat(m, extract_substring(pad, 0, 3 - s.length())), s);
}

void DrawMenu() {
  DrawBox(menu_x, menu_y, menu_width, menu_item_count * 13 + 1);
  set_font(0);
  for (Number i = 0; i <= 5; ++i) Print(MenuItemAt(i), menu_x + 5, menu_y + 2 + 13 * i);
  // The bar covers the line just printed, so its text is printed again in the highlighted font.
  // The loop above counts to a fixed 5, while the box height follows menu_item_count, so a new
  // entry must change both.
  draw_rect(menu_x + 1, menu_y + 1 + 13 * menu_selection, menu_width - 1, 13, kHighlight);
  set_font(1);
  Print(MenuItemAt(menu_selection), menu_x + 5, menu_y + 2 + 13 * menu_selection);
}

void DrawGameNumberDialog() {
  DrawBox(78, 92, 164, 56);
  draw_rect(155, 130, 40, 15, kInputField);
  set_font(0);
  Print("Please enter a number", 88, 99);
  Print("between 1 and 32000.", 88, 112);
  BasicString id = concat("ID: ", id_entry);
  Print(id, 130, 132);
}

void DrawStatistics() {
  const Number p1 = StatisticsPercent(session_wins, session_losses);
  const Number p2 = StatisticsPercent(overall_wins, overall_losses);
  set_font(0);
  BasicString lines[6] = {
      concat(concat("Actual             ", p1), "%"),
      concat("   Winnings:  ", session_wins),
      concat("   Losses:    ", session_losses),
      concat(concat("Overall            ", p2), "%"),
      concat("   Winnings:  ", overall_wins),
      concat("   Losses:    ", overall_losses),
  };
  const Number ys[6] = {76, 89, 102, 128, 141, 154};
  for (int i = 0; i < 6; ++i) Print(lines[i], 81, ys[i]);
}

void DrawFrame() {
  DrawTable();
  DrawCards();
  if (game_state == 0) {
    DrawStatusBar();
  } else if (game_state == 1) {
    DrawMenu();
  } else if (game_state == 2) {
    DrawGameNumberDialog();
  } else if (game_state == 3) {
    DrawBox(71, 69, 178, 102);
    DrawStatistics();
  } else if (game_state == 4) {
    MessageBox(78, 108, 164, "This move is illegal.");
  } else if (game_state == 5) {
    MessageBox(11, 108, 297, "Not enough free cells to move the batch.");
  } else if (game_state == 6) {
    MessageBox(29, 108, 262, "Do you want to move the full batch?");
  } else if (game_state == 7) {
    DrawStatusBar();
    // The cards are already drawn, so a card moved here shows in the next frame. When the step
    // ends the settling, the outcome is decided at once, and a win or loss box also appears one
    // frame later.
    AutoMoveStep();
    if (game_state == 0) LeaveSettlingState();
  } else if (game_state == 8) {
    DrawWinBox();
  } else if (game_state == 9) {
    MessageBox(71, 108, 178, "Do you want to give up?");
  } else if (game_state == 10) {
    MessageBox(12, 108, 297, "You lose. There are no more legal moves.");
  }
}

Number DoNothing() { return 0; }
