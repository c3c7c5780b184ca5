#include "SaveFailures.h"

#include <QDir>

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

WithoutWriteAccess::WithoutWriteAccess(const QString& Folder) : folder_(Folder), oldEuid_(::geteuid())
{
    if (::chmod(folder_.toUtf8().constData(), 0555) != 0) throw std::runtime_error("cannot lock the folder");
    if (oldEuid_ == 0) {
        QDir parent(folder_);
        struct stat st {};
        if (!parent.cdUp() || ::stat(parent.path().toUtf8().constData(), &st) != 0)
            throw std::runtime_error("no parent folder");
        parent_ = parent.path();
        parentMode_ = st.st_mode & 07777;
        ::chmod(parent_.toUtf8().constData(), parentMode_ | 0111);
        if (::seteuid(kNobody) != 0) throw std::runtime_error("cannot act as an unprivileged user");
    }
}

WithoutWriteAccess::~WithoutWriteAccess()
{
    if (oldEuid_ == 0) {
        (void)::seteuid(0);
        ::chmod(parent_.toUtf8().constData(), parentMode_);
    }
    ::chmod(folder_.toUtf8().constData(), 0755);
}
