// The FTP and HTTP installation sources: a server and directory (and maybe
// an account and a proxy) become a URL, the second-stage image below it is
// fetched into a RAM disk, and the settings go to the second stage in its
// environment.
#include "methods/urlsource.h"

#include "core/log.h"
#include "core/runstate.h"
#include "core/windows.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"
#include "methods/environment.h"
#include "methods/methods.h"
#include "methods/ramdisk.h"
#include "net/macros.h"
#include "net/netconfig.h"
#include "net/urls.h"

#include <newt.h>
#include <popt.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What differs between the two protocols, in one row each.
struct UrlProtocol {
    const char *scheme;
    const char *serverTitle;
    const char *serverText;
    const char *serverLabel;
    const char *checkboxText;
    const char *accountTitle;
    const char *accountText;
    const char *proxyLabel;
    const char *proxyPortLabel;
    const char *proxyMacro;
    const char *proxyPortMacro;
};

const UrlProtocol urlProtocols[] = {
    {"ftp", "FTP Setup",
     "Please enter the following information:\n\n"
     "    o the name or IP number of your FTP server\n"
     "    o the directory on that server containing\n"
     "      Linux Quenrith for your architecure\n",
     "FTP site name:", "Use non-anonymous ftp or a proxy server", "Further FTP Setup",
     "If you are using non anonymous ftp, enter the account name and password you wish to "
     "use below. If you are using an FTP proxy enter the name of the FTP proxy server to use.",
     "FTP Proxy:", "FTP Proxy Port:", "_ftpproxy", "_ftpport"},
    {"http", "HTTP Setup",
     "Please enter the following information:\n\n"
     "    o the name or IP number of your web server\n"
     "    o the directory on that server containing\n"
     "      Linux Quenrith for your architecure\n",
     "Web site name:", "Use proxy server", "Further HTTP Setup",
     "If you are using a HTTP proxy server enter the name of the HTTP proxy server to use.",
     "HTTP Proxy:", "HTTP Proxy Port:", "_httpproxy", "_httpport"},
};

const char *const proxyMacros[] = {"_httpproxy", "_ftpproxy", "_httpport", "_ftpport"};

newtComponent label(const char *text) { return newtLabel(-1, -1, translateText(text)); }

// Defines the macro with a set value and deletes it for an empty one, so
// that a proxy cleared in the dialog is no longer used.
void setProxyMacro(const char *name, const std::string &value) {
    if (value.empty())
        deleteMacro(name);
    else
        defineMacro(name, value.c_str());
}

// Reads the kickstart "url" command into `setup`; true when it names a URL.
// The URL's own scheme decides which proxy macros it uses: the "FTP" row
// serves "http://" URLs as well.
bool readKickstartUrl(UrlSetup *setup, int *protocol) {
    int argc;
    char **argv;
    char *urlOption = nullptr, *proxyOption = nullptr, *proxyPortOption = nullptr;
    struct poptOption options[] = {
        {"url", '\0', POPT_ARG_STRING, &urlOption, 0, nullptr, nullptr},
        {"proxy", '\0', POPT_ARG_STRING, &proxyOption, 0, nullptr, nullptr},
        {"proxyport", '\0', POPT_ARG_STRING, &proxyPortOption, 0, nullptr, nullptr},
        POPT_TABLEEND};
    bool found = kickstartFindCommand(KS_CMD_URL, nullptr, &argc, &argv) == 0;
    bool parsed = found && parseKickstartOptions(argc, argv, options, "url command",
                                                 "bad argument to kickstart url command %s: %s");
    bool named = parsed && urlOption;
    if (named) {
        setup->url = urlOption;
        UrlKind kind = urlKindOf(urlOption);
        if (kind == URL_FTP || kind == URL_HTTP)
            *protocol = kind == URL_HTTP ? URL_PROTOCOL_HTTP : URL_PROTOCOL_FTP;
        const UrlProtocol &p = urlProtocols[*protocol];
        if (proxyOption) {
            setup->proxyHost = proxyOption;
            defineMacro(p.proxyMacro, proxyOption);
        }
        if (proxyPortOption) {
            setup->proxyPort = proxyPortOption;
            defineMacro(p.proxyPortMacro, proxyPortOption);
        }
    } else if (!found || parsed) {
        messageWindow(translateText("url command"), translateText("Ok"), "%s",
                      translateText("url command incomplete"));
    }
    std::free(urlOption);
    std::free(proxyOption);
    std::free(proxyPortOption);
    return named;
}

// Fetches the second-stage image into its RAM disk: 0, or 1 after the
// window that says why.
int retrieveStageTwo(InstallMethod *method, UrlSetup *setup) {
    DataStream *stream = beginImageTransfer(setup, "base/stage2.img");
    if (!stream || stream->fd < 0) {
        removeStatusWindow();
        std::string failed = (setup->url + "/Quenrith/base/stage2.img").substr(0, 255);
        messageWindow(translateText(method->name), translateText("Ok"),
                      translateText("Unable to retrieve the second stage ramdisk: %s"),
                      urlErrorText(failed.c_str()));
        urlStreamClose(stream);
        return 1;
    }
    ImageSource source;
    source.length = stream->length;
    // An FTP transfer is whole only when its server's final reply says so.
    source.ended = [stream](std::string *why) {
        int rc = urlStreamFinish(stream);
        if (rc)
            *why = ftpErrorString(rc);
        return rc == 0;
    };
    int rc = mountStageTwoRamdisk(stream->fd, 0, source);
    endImageTransfer(stream);
    urlStreamClose(stream);
    if (rc) {
        logLine("ramdisk load failed.\n");
        return 1;
    }
    return 0;
}

}  // namespace

int askUrlServer(UrlSetup *setup, int protocol, char *more) {
    const UrlProtocol &p = urlProtocols[protocol];
    char ticked = setup->login.empty() && setup->password.empty() && setup->proxyHost.empty() &&
                          setup->proxyPort.empty()
                      ? ' '
                      : '*';
    std::string server = setup->server, directory = setup->directory;
    for (;;) {
        newtComponent text = newtTextboxReflowed(
            -1, -1, const_cast<char *>(translateText(p.serverText)), 47, 5, 5, 0);
        const char *ignored;
        newtComponent serverEntry =
            newtEntry(-1, -1, server.c_str(), 24, &ignored, NEWT_ENTRY_SCROLL);
        newtComponent directoryEntry =
            newtEntry(-1, -1, directory.c_str(), 24, &ignored, NEWT_ENTRY_SCROLL);
        newtGrid entries = newtCreateGrid(2, 2);
        newtGridSetField(entries, 0, 0, NEWT_GRID_COMPONENT, label(p.serverLabel), 0, 0, 0, 0,
                         NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(entries, 1, 0, NEWT_GRID_COMPONENT, serverEntry, 1, 0, 0, 0, 0, 0);
        newtGridSetField(entries, 0, 1, NEWT_GRID_COMPONENT, label("Quenrith directory:"), 0, 0,
                         0, 0, NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(entries, 1, 1, NEWT_GRID_COMPONENT, directoryEntry, 1, 0, 0, 0, 0, 0);
        newtComponent checkbox =
            newtCheckbox(-1, -1, translateText(p.checkboxText), ticked, nullptr, &ticked);
        newtGrid middle = newtGridVStacked(NEWT_GRID_SUBGRID, entries, NEWT_GRID_COMPONENT,
                                           checkbox, NEWT_GRID_EMPTY);
        newtComponent ok, back;
        newtGrid buttons = newtButtonBar(const_cast<char *>(translateText("Ok")), &ok,
                                         const_cast<char *>(translateText("Back")), &back, NULL);
        newtComponent answer = runGridWindow(newtGridBasicWindow(text, middle, buttons),
                                             translateText(p.serverTitle), [&] {
                                                 server = newtEntryGetValue(serverEntry);
                                                 directory = newtEntryGetValue(directoryEntry);
                                             });
        if (answer == back)
            return -1;
        if (server.empty())
            errorWindow("You must enter a server name.");
        else if (directory.empty())
            errorWindow("You must enter a directory.");
        else
            break;
    }
    *more = ticked;
    setup->server = server;
    setup->directory = directory;
    if (ticked == ' ') {
        setup->login.clear();
        setup->password.clear();
        setup->proxyHost.clear();
        setup->proxyPort.clear();
        for (const char *macro : proxyMacros)
            deleteMacro(macro);
    }
    setup->url = formatText("%s://%s/%s", p.scheme, server.c_str(), directory.c_str());
    return 0;
}

int askUrlAccount(UrlSetup *setup, int protocol) {
    const UrlProtocol &p = urlProtocols[protocol];
    bool ftp = protocol == URL_PROTOCOL_FTP;
    newtComponent text = newtTextboxReflowed(
        -1, -1, const_cast<char *>(translateText(p.accountText)), 47, 5, 5, 0);
    const char *ignored;
    newtComponent loginEntry = nullptr, passwordEntry = nullptr;
    newtGrid entries = newtCreateGrid(2, ftp ? 4 : 2);
    int row = 0;
    auto addRow = [&](const char *name, newtComponent entry) {
        newtGridSetField(entries, 0, row, NEWT_GRID_COMPONENT, label(name), 0, 0, 0, 0,
                         NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(entries, 1, row, NEWT_GRID_COMPONENT, entry, 1, 0, 0, 0,
                         NEWT_ANCHOR_LEFT, 0);
        row++;
    };
    if (ftp) {
        loginEntry = newtEntry(-1, -1, "", 24, &ignored, NEWT_ENTRY_SCROLL);
        passwordEntry = newtEntry(-1, -1, "", 24, &ignored, NEWT_ENTRY_SCROLL | NEWT_ENTRY_HIDDEN);
        addRow("Account name:", loginEntry);
        addRow("Password:", passwordEntry);
    }
    newtComponent proxyEntry =
        newtEntry(-1, -1, setup->proxyHost.c_str(), 24, &ignored, NEWT_ENTRY_SCROLL);
    newtComponent portEntry =
        newtEntry(-1, -1, setup->proxyPort.c_str(), 6, &ignored, NEWT_ENTRY_SCROLL);
    addRow(p.proxyLabel, proxyEntry);
    addRow(p.proxyPortLabel, portEntry);
    newtComponent ok, cancel;
    newtGrid buttons = newtButtonBar(const_cast<char *>(translateText("Ok")), &ok,
                                     const_cast<char *>(translateText("Cancel")), &cancel, NULL);
    std::string login, password, proxyHost, proxyPort;
    newtComponent answer = runGridWindow(newtGridBasicWindow(text, entries, buttons),
                                         translateText(p.accountTitle), [&] {
                                             if (ftp) {
                                                 login = newtEntryGetValue(loginEntry);
                                                 password = newtEntryGetValue(passwordEntry);
                                             }
                                             proxyHost = newtEntryGetValue(proxyEntry);
                                             proxyPort = newtEntryGetValue(portEntry);
                                         });
    if (answer == cancel)
        return -1;
    if (ftp) {
        setup->login = login;
        setup->password = password;
    }
    setup->proxyHost = proxyHost;
    setProxyMacro(p.proxyMacro, proxyHost);
    setup->proxyPort = proxyPort;
    setProxyMacro(p.proxyPortMacro, proxyPort);

    // A password without an account name is the anonymous login's own: it
    // still needs the "@" to be read as an account.
    bool account = !setup->login.empty() || !setup->password.empty();
    setup->url = formatText("%s://%s%s%s%s%s/%s", p.scheme, setup->login.c_str(),
                            setup->password.empty() ? "" : ":", setup->password.c_str(),
                            account ? "@" : "", setup->server.c_str(), setup->directory.c_str());
    return 0;
}

DataStream *beginImageTransfer(UrlSetup *setup, const char *file) {
    logLine("transferring %s/Quenrith/%s to a fd", hidePassword(setup->url.c_str()), file);
    showStatusWindow(70, 3, translateText("Retrieving"), "%s %s...", translateText("Retrieving"),
                     file);
    std::string url = setup->url + "/Quenrith/" + file;
    return urlStreamOpen(url.c_str(), O_RDONLY, 0);
}

int endImageTransfer(DataStream *) {
    removeStatusWindow();
    return 0;
}

void updateTransferScale(int kind, unsigned long amount, unsigned long, void *scale) {
    if (kind == 1 || !scale)
        return;
    newtScaleSet(static_cast<newtComponent>(scale), amount);
    newtRefresh();
}

int downloadToFile(UrlSetup *setup, const char *file, const char *localPath, long expectedSize) {
    std::string url = setup->url + "/Quenrith/" + file;
    std::string masked = hidePassword(url.c_str());
    size_t length = std::strlen(file);
    bool withScale = expectedSize > 0 && length >= 3 && std::strcmp(file + length - 3, "rpm") == 0;
    bool window = screenIsOpen();
    newtComponent form = nullptr, scale = nullptr;
    if (window) {
        newtCenteredWindow(70, withScale ? 5 : 3, translateText("Retrieving"));
        form = newtForm(nullptr, nullptr, 0);
        std::string text = formatText("%s %s...", translateText("Retrieving"), file);
        newtFormAddComponent(form, newtLabel(1, 1, text.c_str()));
        if (withScale) {
            scale = newtScale(1, 3, 68, expectedSize);
            newtFormAddComponent(form, scale);
            setTransferCallback(updateTransferScale, scale, 4096);
        }
        newtDrawForm(form);
        newtRefresh();
    }
    auto removeWindow = [&] {
        setTransferCallback(nullptr, nullptr, 0);
        if (window) {
            newtFormDestroy(form);
            newtPopWindow();
        }
    };

    // Whether the path is this fetch's own: only then may a failure remove
    // it (a device or an earlier file stays as it was).
    int fd = open(localPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = open(localPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        removeWindow();
        errorWindow("open of %s failed: %s\n", localPath, std::strerror(error));
        return FTPERR_FILE_IO_ERROR;
    }
    close(fd);
    logLine("transfering %s as %s", masked.c_str(), localPath);
    int rc = urlDownloadTo(url.c_str(), localPath);
    removeWindow();
    if (rc) {
        // The empty file made above is no download.
        if (created)
            unlink(localPath);
        messageWindow(translateText("ftp"), translateText("Ok"),
                      translateText("Error transferring file %s:\n%s"), masked.c_str(),
                      urlErrorText(url.c_str()));
    }
    return rc;
}

int sourceUrl(InstallMethod *method, NetworkConfig *network, InterfaceConfig *interface,
              int forceSupplemental, ModuleList *modules) {
    int protocol =
        std::strncmp(method->shortName, "ftp", 3) == 0 ? URL_PROTOCOL_FTP : URL_PROTOCOL_HTTP;
    auto *saved = static_cast<UrlSetup *>(method->state[5]);
    UrlSetup setup = saved ? *saved : UrlSetup();
    enum Stage { NETWORK, SERVER, ACCOUNT, RETRIEVE, DONE } stage = NETWORK;

    if (kickstartKind != KS_NONE) {
        // Back from the network dialogs is Back from the source, never a
        // source that is ready.
        if (!interface->valid || !network->valid) {
            if (int rc = bringUpNetwork(interface, network, modules, 1))
                return rc;
        }
        if (readKickstartUrl(&setup, &protocol))
            stage = RETRIEVE;
    }

    while (stage != DONE) {
        switch (stage) {
        case NETWORK: {
            int rc = bringUpNetwork(interface, network, modules, 1);
            if (rc)
                return rc;
            stage = SERVER;
            break;
        }
        case SERVER: {
            char more;
            int rc = askUrlServer(&setup, protocol, &more);
            stage = rc == -1 ? NETWORK : more == '*' ? ACCOUNT : RETRIEVE;
            break;
        }
        case ACCOUNT:
            stage = askUrlAccount(&setup, protocol) == -1 ? SERVER : RETRIEVE;
            break;
        case RETRIEVE:
            // Forced, nothing is fetched: the second stage comes from the
            // supplemental disks, and Back at their question leads to the
            // server dialog again.
            if (forceSupplemental ? ensureStageTwoPresent() == -1
                                  : retrieveStageTwo(method, &setup) != 0) {
                stage = SERVER;
                break;
            }
            exportEnvironment("HOST", setup.server.c_str(), "PREFIX", setup.directory.c_str(),
                              "URLPREFIX", setup.url.c_str(), "LOGIN", setup.login.c_str(),
                              "PASSWORD", setup.password.c_str(), "PROXY",
                              setup.proxyHost.c_str(), "PROXYPORT", setup.proxyPort.c_str(),
                              nullptr);
            stage = DONE;
            break;
        case DONE:
            break;
        }
    }
    delete saved;
    method->state[5] = new UrlSetup(setup);
    return 0;
}
