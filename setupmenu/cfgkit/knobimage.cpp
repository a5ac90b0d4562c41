// cfgkit-knobimage: a grey raised button with a black centred text, drawn
// with gd and written as GIF.
#include "objects.h"

#include <cstring>
#include <gd.h>
#include <gdfontmb.h>

namespace {

constexpr int WIDTH = 100, HEIGHT = 30;
// gd's medium bold font is 7 pixels a character.
constexpr int CHAR_WIDTH = 7;
constexpr int TEXT_Y = 10;

}  // namespace

void button_text2gif(const char *text, FILE *stream) {
    if (!text)
        text = "";
    gdImagePtr image = gdImageCreate(WIDTH, HEIGHT);
    if (!image)
        return;
    int white = gdImageColorAllocate(image, 255, 255, 255);
    int black = gdImageColorAllocate(image, 0, 0, 0);
    int grey = gdImageColorAllocate(image, 150, 150, 150);

    gdImageFilledRectangle(image, 0, 0, WIDTH - 1, HEIGHT - 1, grey);
    gdImageRectangle(image, 0, 0, WIDTH - 1, HEIGHT - 1, black);
    gdImageRectangle(image, 1, 1, WIDTH - 2, HEIGHT - 2, black);
    // Light from the top left.
    gdImageLine(image, 0, 0, 0, HEIGHT - 1, white);
    gdImageLine(image, 0, 0, WIDTH - 1, 0, white);
    gdImageLine(image, 1, 1, 1, HEIGHT - 2, white);
    gdImageLine(image, 1, 1, WIDTH - 2, 1, white);

    long length = static_cast<long>(std::strlen(text));
    long x = WIDTH / 2 - (CHAR_WIDTH * (length / 2) + (length % 2 ? 4 : 0));
    gdImageString(image, gdFontGetMediumBold(), static_cast<int>(x), TEXT_Y,
                  reinterpret_cast<unsigned char *>(const_cast<char *>(text)), black);
    gdImageGif(image, stream);
    gdImageDestroy(image);
}
