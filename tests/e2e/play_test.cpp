// play_test.cpp -- games played through the window: the side panel and its HUD, sliding and
// turning a piece, landings, Escape back to the title, and a game lost to a full well.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e.h"
#include "resources/resources.h"

namespace {

// The piece coming down from the top: four cells of one block picture in rows 0 to 11, while
// everything that has landed lies lower down.
struct Falling { char letter = 0; std::vector<CellAt> cells; };

Falling falling_piece(const Game &game)
{
    const std::vector<std::string> rows = well_rows(grab(game));
    Falling piece;
    for (int r = 0; r < 12; r++) {
        for (int c = 0; c < 10; c++) {
            if (rows[r][c] == '.')
                continue;
            if (piece.letter && rows[r][c] != piece.letter)
                return {};
            piece.letter = rows[r][c];
            piece.cells.push_back({c, r});
        }
    }
    if (piece.letter == '?' || piece.cells.size() != 4)
        return {};
    return piece;
}

// The cells moved to the top left corner, so that a slide or a fall compares equal and a turn does not.
std::vector<CellAt> shape_of(std::vector<CellAt> cells)
{
    int c0 = 10, r0 = 24;
    for (const CellAt &cell : cells) {
        c0 = std::min(c0, cell.c);
        r0 = std::min(r0, cell.r);
    }
    for (CellAt &cell : cells)
        cell = {cell.c - c0, cell.r - r0};
    std::sort(cells.begin(), cells.end(), [](const CellAt &a, const CellAt &b) {
        return a.r != b.r ? a.r < b.r : a.c < b.c;
    });
    return cells;
}

// Holds the space bar until the piece shows another shape: a turn, since a fall or a slide keeps it.
bool turn(const Game &game, const Falling &piece)
{
    key_down("space");
    const bool turned = wait_until([&] {
        const Falling now = falling_piece(game);
        return now.letter == piece.letter && !(shape_of(now.cells) == shape_of(piece.cells));
    }, 10);
    key_up("space");
    return turned;
}

bool hud_shows(const Game &game, int x, int y, const std::string &text)
{
    return shows_text(grab(game), x, y, text);
}

}

using play = GameTest;

TEST_F(play, slides_turns_lands_and_escapes_to_the_title)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(start_playing(game));

    // The HUD's four texts at their places, in their wording, in red.
    struct Text { int x, y; const char *text; };
    const Text hud[] = {
        {220, 400, "Score: 0"},         {380, 400, "Level: 1"},
        {220, 420, "Blocks played: 0"}, {220, 440, "Lines completed: 0"},
    };
    for (const Text &t : hud)
        EXPECT_TRUE(wait_until([&] { return hud_shows(game, t.x, t.y, t.text); }, 10)) << t.text;

    Falling first;
    ASSERT_TRUE(wait_until([&] { return (first = falling_piece(game)).letter != 0; }, 20))
        << "no piece came into the well";
    // The preview box at (510, 140) shows one of the seven preview pictures whole.
    const Shot shot = grab(game);
    int previews = 0;
    for (const int object : {1, 6, 10, 12, 17, 19, 24})
        previews += mismatches(shot, object, 510, 140, {510, 140, 80, 80}, {}) == 0;
    EXPECT_EQ(previews, 1) << keep_shot(game, "preview");

    // A turning piece turns while it is still at the left wall, where every turn fits.
    bool turned = false;
    if (first.letter != 'O') {
        turned = turn(game, first);
        ASSERT_TRUE(turned) << first.letter << " piece did not turn";
    }

    // Held, the right arrow carries the piece one column a frame to the right wall.
    key_down("Right");
    Falling at_wall;
    const bool reached = wait_until([&] {
        at_wall = falling_piece(game);
        return at_wall.letter == first.letter &&
               std::any_of(at_wall.cells.begin(), at_wall.cells.end(), [](const CellAt &c) { return c.c == 9; });
    }, 10);
    key_up("Right");
    ASSERT_TRUE(reached) << first.letter << " piece did not reach the right wall";

    // It lands on the floor against the right wall, and the count goes up by its four blocks.
    ASSERT_TRUE(wait_until([&] { return hud_shows(game, 220, 420, "Blocks played: 4"); }, 20));
    const std::vector<std::string> rows = well_rows(grab(game));
    const std::vector<CellAt> landed = cells_of(rows, first.letter, 12, 23);
    EXPECT_EQ(landed.size(), 4u);
    EXPECT_TRUE(std::any_of(landed.begin(), landed.end(), [](const CellAt &c) { return c.c == 9; }) &&
                std::any_of(landed.begin(), landed.end(), [](const CellAt &c) { return c.r == 23; }))
        << "rows 20 to 23: " << rows[20] << " " << rows[21] << " " << rows[22] << " " << rows[23];

    // An O piece cannot turn: take the next ones, which come in at the left while the first
    // lies at the right, until one turns.
    for (int blocks = 4; !turned && blocks < 20; blocks += 4) {
        Falling next;
        ASSERT_TRUE(wait_until([&] { return (next = falling_piece(game)).letter != 0; }, 10));
        if (next.letter != 'O') {
            turned = turn(game, next);
            ASSERT_TRUE(turned) << next.letter << " piece did not turn";
        } else {
            const std::string count = "Blocks played: " + std::to_string(blocks + 4);
            ASSERT_TRUE(wait_until([&] { return hud_shows(game, 220, 420, count); }, 20)) << count;
        }
    }
    EXPECT_TRUE(turned) << "no turning piece came";

    ASSERT_NO_FATAL_FAILURE(escape_to_title(game));
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
}

TEST_F(play, a_full_well_ends_the_game_and_continue_leads_to_the_title)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(start_playing(game));

    ASSERT_NO_FATAL_FAILURE(reach_game_over(game));
    ASSERT_NO_FATAL_FAILURE(continue_to_title(game));
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
}
