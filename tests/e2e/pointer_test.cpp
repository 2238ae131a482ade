// pointer_test.cpp -- the pointer as the window system draws it: the game's own picture of it,
// shown on the title and game-over screens and never painted into them, hidden while a game is
// played, also where it stands over the well.
#include <gtest/gtest.h>

#include <X11/extensions/Xfixes.h>

#include "e2e.h"
#include "resources/resources.h"

namespace {

// What the X server shows of the pointer now: an image with at least one pixel that is not
// transparent, an image wholly transparent, or no image at all, which is neither and fails
// both the test for a shown pointer and the test for a hidden one.
enum class Pointer { NO_IMAGE, HIDDEN, SHOWN };

Pointer pointer_seen()
{
    XFixesCursorImage *image = XFixesGetCursorImage(x_display);
    if (!image)
        return Pointer::NO_IMAGE;
    bool shown = false;
    for (int k = 0; k < int(image->width) * int(image->height) && !shown; k++)
        shown = (image->pixels[k] >> 24) != 0;
    XFree(image);
    return shown ? Pointer::SHOWN : Pointer::HIDDEN;
}

bool pointer_shown() { return pointer_seen() == Pointer::SHOWN; }
bool pointer_hidden() { return pointer_seen() == Pointer::HIDDEN; }

// The pointer image the X server shows now is MOUSE_BMP, with its hot spot at pixel (1, 1):
// opaque where the sprite is drawn, transparent where it has the mask colour.
bool pointer_is_the_games_sprite()
{
    const Picture sprite = read_pictures(BUILD_DIR "/zumbla.dat")[MOUSE_BMP];
    XFixesCursorImage *image = XFixesGetCursorImage(x_display);
    if (!image)
        return false;
    bool same = image->width == sprite.w && image->height == sprite.h && image->xhot == 1 && image->yhot == 1;
    for (std::size_t k = 0; same && k < sprite.pixels.size(); k++) {
        const std::uint32_t argb = std::uint32_t(image->pixels[k]);
        same = sprite.pixels[k] == 0xff00ff ? argb >> 24 == 0 : argb >> 24 == 0xff && same_colour(argb, sprite.pixels[k]);
    }
    XFree(image);
    return same;
}

}

using pointer = GameTest;

TEST_F(pointer, hidden_during_a_game_and_shown_by_the_title_and_game_over_screens)
{
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(x_display, &event_base, &error_base)) << "the X server has no XFIXES";
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");
    EXPECT_TRUE(pointer_shown()) << "no pointer on the title screen";
    // With the pointer in the middle of the window, every pixel there is still the title's.
    EXPECT_TRUE(pointer_is_the_games_sprite()) << "the window system does not show the game's pointer";
    EXPECT_TRUE(shows_picture(game, TITLE_BMP)) << "the pointer is painted into the title; " << keep_shot(game, "title");

    ASSERT_NO_FATAL_FAILURE(start_playing(game));
    EXPECT_TRUE(wait_until([&] { return pointer_hidden(); }, 10)) << "the pointer stays during a game";
    // Moved over the middle of the well, where the click on Play would leave it.
    ASSERT_TRUE(move_pointer(game, 100, 240));
    EXPECT_TRUE(pointer_hidden()) << "the pointer shows over the well";

    ASSERT_NO_FATAL_FAILURE(escape_to_title(game));
    EXPECT_TRUE(wait_until([&] { return pointer_shown(); }, 10)) << "the title screen did not show the pointer";

    // A game left alone fills the well; the game-over screen shows the pointer again.
    ASSERT_NO_FATAL_FAILURE(start_playing(game));
    EXPECT_TRUE(wait_until([&] { return pointer_hidden(); }, 10)) << "the pointer stays during the second game";
    ASSERT_NO_FATAL_FAILURE(reach_game_over(game));
    EXPECT_TRUE(wait_until([&] { return pointer_shown(); }, 10)) << "the game-over screen did not show the pointer";
}
