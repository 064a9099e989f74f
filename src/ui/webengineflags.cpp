/*
 * Builds the web engine's switch string and predicts whether the engine will refuse to start as
 * root. WithWebEngineFlags adds the program's switches after the user's
 * QTWEBENGINE_CHROMIUM_FLAGS, and AddWebEngineFlags writes that result back to the environment.
 * CurrentEngineEnvironment records the process state that SandboxRefusal then checks.
 */
#include "webengineflags.h"

#include <unistd.h>

#include <QList>
#include <QStringView>
#include <QtGlobal>

namespace velmora::ui {

namespace {

constexpr const char* kProgramFlags[] = {"--enable-low-end-device-mode"};

// The engine takes "--name", "-name" and either followed by "=value" as the switch `name`.
bool IsNoSandboxSwitch(QStringView token) {
    QStringView name = token;
    if (name.startsWith(u"--")) {
        name = name.mid(2);
    } else if (name.startsWith(u'-')) {
        name = name.mid(1);
    } else {
        return false;
    }
    // For example, "--no-sandbox=1" becomes "no-sandbox=1", `equals` is 10, and left(10) gives
    // "no-sandbox". "---no-sandbox" keeps a leading '-' and does not match.
    const qsizetype equals = name.indexOf(u'=');
    return (equals < 0 ? name : name.left(equals)) == u"no-sandbox";
}

bool GivesNoSandbox(const QStringList& tokens) {
    for (const QString& token : tokens) {
        if (token == u"--") {
            return false;  // what follows is no switch
        }
        if (IsNoSandboxSwitch(token)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QByteArray WithWebEngineFlags(const QByteArray& userFlags) {
    QByteArray flags = userFlags.trimmed();
    // A switch counts as given only as an exact token, so "--enable-low-end-device-mode=1" still
    // gets the bare switch added. For example, " --foo " becomes "--foo
    // --enable-low-end-device-mode", and empty input becomes the switch alone.
    const QList<QByteArray> given = flags.simplified().split(' ');
    for (const char* flag : kProgramFlags) {
        if (given.contains(QByteArray(flag))) {
            continue;
        }
        if (!flags.isEmpty()) {
            flags += ' ';
        }
        flags += flag;
    }
    return flags;
}

void AddWebEngineFlags() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WithWebEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

EngineEnvironment CurrentEngineEnvironment(int argc, char** argv) {
    EngineEnvironment environment;
    // getuid() is the real user id, not the effective one.
    environment.root = getuid() == 0;
    environment.chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    environment.sandboxDisabled = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    for (int i = 0; i < argc; ++i) {
        environment.arguments << QString::fromLocal8Bit(argv[i]);
    }
    return environment;
}

std::optional<QString> SandboxRefusal(const EngineEnvironment& environment) {
    if (!environment.root || environment.sandboxDisabled) {
        return std::nullopt;
    }
    if (GivesNoSandbox(
            QString::fromLocal8Bit(environment.chromiumFlags).simplified().split(u' ', Qt::SkipEmptyParts))) {
        return std::nullopt;
    }
    // The engine's own switches may follow this marker on the command line.
    const qsizetype marker = environment.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    // Only the tokens after the first marker are checked.
    if (marker >= 0 && GivesNoSandbox(environment.arguments.mid(marker + 1))) {
        return std::nullopt;
    }
    return QStringLiteral(
        "velmora: the web engine will not run as root with its sandbox on; start velmora as an ordinary "
        "user, or, to run it as root without the sandbox, set QTWEBENGINE_DISABLE_SANDBOX=1 "
        "(or add --no-sandbox to QTWEBENGINE_CHROMIUM_FLAGS)");
}

}  // namespace velmora::ui
