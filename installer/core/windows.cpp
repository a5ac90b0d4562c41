// Text-screen services: message, choice, status and system-error windows.
#include "core/windows.h"

#include "i18n/translate.h"

#include <newt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Puts up the installer's newt windows behind one shared flag that tells whether the screen is
// open. Formatted texts are first expanded into a string and reach newt as plain data, so a
// percent sign in a finished message is not read as a format again. While the screen is closed,
// the message, choice and status functions write to standard error and return at once.
// runGridWindow does not look at the flag, so openScreen must have succeeded before it is called.
static bool screenOpen;

int openScreen() {
    if (screenOpen)
        return 0;
    if (newtInit() != 0)
        return 1;
    newtCls();
    screenOpen = true;
    return 0;
}

void closeScreen() {
    if (!screenOpen)
        return;
    newtFinished();
    screenOpen = false;
}

bool screenIsOpen() { return screenOpen; }

std::string formatTextV(const char *format, va_list args) {
    // Grows in steps of 1000 bytes until the whole text fits.
    std::vector<char> buffer(1000);
    for (;;) {
        // vsnprintf uses up the list it is given, so each round of the loop needs a fresh copy of
        // `args`.
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), n);
        // Room is needed for n + 1 bytes, the ending zero included. With a 1000-byte buffer, n =
        // 1000 grows it to 2000 and n = 2500 to 3000, so the second round fits.
        buffer.resize(buffer.size() + 1000 * ((n + 1 - buffer.size()) / 1000 + 1));
    }
}

std::string formatText(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    return text;
}

static void showMessage(const char *title, const char *button, const std::string &text) {
    if (!screenOpen) {
        std::fprintf(stderr, "%s: %s\n", title, text.c_str());
        return;
    }
    newtWinMessage(const_cast<char *>(title), const_cast<char *>(button),
                   const_cast<char *>("%s"), text.c_str());
}

void messageWindow(const char *title, const char *button, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    showMessage(title, button, text);
}

void errorWindow(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The format is translated before the arguments go in, because the lookup needs the fixed
    // text.
    std::string text = formatTextV(translateText(format), args);
    va_end(args);
    showMessage(translateText("Error"), translateText("Ok"), text);
}

void errorWindowUntranslated(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    showMessage(translateText("Error"), translateText("Ok"), text);
}

int choiceWindow(const char *title, const char *button1, const char *button2,
                 const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    if (!screenOpen) {
        std::fprintf(stderr, "%s: %s\n", title, text.c_str());
        // Nobody can be asked without a screen, so the answer is that of the second button.
        return 2;
    }
    return newtWinChoice(const_cast<char *>(title), const_cast<char *>(button1),
                         const_cast<char *>(button2), const_cast<char *>("%s"), text.c_str());
}

std::string errorReasonText(const char *text, const std::string &reason) {
    std::string message(text);
    size_t at = message.find("%s");
    // Plain replacement instead of printf: a percent sign inside `reason` stays as it is, and only
    // the first "%s" is filled.
    if (at != std::string::npos)
        message.replace(at, 2, reason);
    else
        message += ": " + reason;
    return message;
}

std::string systemErrorText(const char *text, int errorNumber) {
    return errorReasonText(text, std::strerror(errorNumber));
}

void showErrorReason(const char *text, const std::string &reason) {
    showMessage(translateText("Error"), translateText("Ok"), errorReasonText(text, reason));
}

// Reads errno on entry, so call it directly after the failed call, before anything that may change
// errno.
void showSystemError(const char *text) { showErrorReason(text, std::strerror(errno)); }

void showStatusWindow(int width, int height, const char *title, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    if (!screenOpen) {
        std::fprintf(stderr, "%s: %s\n", title, text.c_str());
        return;
    }
    newtCenteredWindow(width, height, title);
    // Leaves a margin of one cell on each side: a 30 by 3 window gets a text area of 28 by 1.
    newtComponent box = newtTextbox(1, 1, width - 2, height - 2, NEWT_FLAG_WRAP);
    newtTextboxSetText(box, text.c_str());
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtFormAddComponent(form, box);
    newtDrawForm(form);
    newtRefresh();
    // Frees the form and its text box only; the window and the drawn text stay until
    // removeStatusWindow pops them.
    newtFormDestroy(form);
}

void removeStatusWindow() {
    if (screenOpen)
        newtPopWindow();
}

newtComponent runGridWindow(newtGrid grid, const char *title,
                            const std::function<void()> &collect) {
    newtGridWrappedWindow(grid, const_cast<char *>(title));
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtGridAddComponentsToForm(grid, form, 1);
    newtComponent answer = newtRunForm(form);
    if (collect)
        collect();
    newtGridFree(grid, 1);
    // The components die here, so callers may compare the returned pointer with their buttons but
    // not use it further.
    newtFormDestroy(form);
    newtPopWindow();
    return answer;
}
