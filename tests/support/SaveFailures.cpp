#include "SaveFailures.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
}

QStringList FolderEntries(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

FileSizeLimit::FileSizeLimit(rlim_t Bytes)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0 || ::sigaction(SIGXFSZ, &ignore, &oldAction_) != 0)
        throw std::runtime_error("cannot limit the file size");
    rlimit small = old_;
    small.rlim_cur = Bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("cannot limit the file size");
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
}

WithoutWriteAccess::WithoutWriteAccess(const QString& Path) : oldEuid_(::geteuid())
{
    const QFileInfo info(Path);
    const bool folder = info.isDir();
    Chmod(Path, folder ? 0555 : 0444, 0);
    if (oldEuid_ == 0) {
        const QString parent = info.absolutePath();
        if (folder) {
            Chmod(parent, 0, 0111);
        } else {
            Chmod(parent, 0777, 0);
            Chmod(QFileInfo(parent).absolutePath(), 0, 0111);
        }
        if (::seteuid(kNobody) != 0) throw std::runtime_error("cannot act as an unprivileged user");
    }
}

void WithoutWriteAccess::Chmod(const QString& Path, mode_t Set, mode_t Add)
{
    struct stat st {};
    const QByteArray path = Path.toUtf8();
    if (::stat(path.constData(), &st) != 0) throw std::runtime_error("cannot change " + path.toStdString());
    const mode_t old = st.st_mode & 07777;
    restore_.emplace_back(Path, old);
    if (::chmod(path.constData(), Set ? Set : (old | Add)) != 0)
        throw std::runtime_error("cannot change " + path.toStdString());
}

WithoutWriteAccess::~WithoutWriteAccess()
{
    if (oldEuid_ == 0) (void)::seteuid(0);
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) ::chmod(it->first.toUtf8().constData(), it->second);
}
