#include "update/install_swap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/atomic_file.h"
#include "core/json.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

enum class How { Exchanged, BackedUp, Moved };

struct Done {
  SwapPair pair;
  How how;
  fs::path backup;        // BackedUp only
  fs::path created_dir;   // a parent folder made for a Moved entry, removed on undo
};

// What a pair is in the journal: its paths and the identity of the entries at them
// before the swap (an absent entry has none).
struct Planned {
  SwapPair pair;
  std::string staged_id;
  std::string installed_id;
  bool makes_parent = false;
};

std::string rename_error(const fs::path& from, const fs::path& to, int err) {
  return "could not move " + from.string() + " to " + to.string() + ": " + std::strerror(err);
}

bool exists_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// "device:inode" of the entry at `p` (not following a link); empty when there is none.
std::string identity(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

fs::path backup_of(const SwapPair& pair) {
  fs::path b = pair.staged;
  b += ".old";
  return b;
}

bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Counts the steps for the test seam.
struct Steps {
  const std::function<void(int)>& after;
  int n = 0;
  void done() {
    if (after) after(n);
    ++n;
  }
};

Result<Done> apply(const SwapPair& pair, Steps& steps, bool may_exchange) {
  Done d{pair, How::Moved, {}, {}};
  if (exists_nofollow(pair.installed)) {
    errno = EINVAL;
    if (may_exchange && exchange(pair.staged, pair.installed)) {
      steps.done();
      d.how = How::Exchanged;
      return d;
    }
    if (errno != EINVAL && errno != ENOSYS) return Err{rename_error(pair.staged, pair.installed, errno)};
    // No exchange on this file system: park the installed entry beside the staged one. A
    // file keeps its place until the rename replaces it (the backup is a second name for
    // it), so the executable is never missing; a folder is moved aside first.
    d.backup = backup_of(pair);
    if (::link(pair.installed.c_str(), d.backup.c_str()) != 0 &&
        ::rename(pair.installed.c_str(), d.backup.c_str()) != 0)
      return Err{rename_error(pair.installed, d.backup, errno)};
    steps.done();
    if (::rename(pair.staged.c_str(), pair.installed.c_str()) != 0) {
      int err = errno;
      (void)::rename(d.backup.c_str(), pair.installed.c_str());
      return Err{rename_error(pair.staged, pair.installed, err)};
    }
    steps.done();
    d.how = How::BackedUp;
    return d;
  }
  fs::path parent = pair.installed.parent_path();
  if (!exists_nofollow(parent)) {
    if (::mkdir(parent.c_str(), 0755) != 0)
      return Err{"could not make the folder " + parent.string() + ": " + std::strerror(errno)};
    steps.done();
    d.created_dir = parent;
  }
  if (::rename(pair.staged.c_str(), pair.installed.c_str()) != 0) {
    int err = errno;
    if (!d.created_dir.empty()) ::rmdir(d.created_dir.c_str());
    return Err{rename_error(pair.staged, pair.installed, err)};
  }
  steps.done();
  return d;
}

// Puts one applied pair back; false when that failed too.
bool undo(const Done& d) {
  const auto& p = d.pair;
  switch (d.how) {
    case How::Exchanged:
      return exchange(p.staged, p.installed);
    case How::BackedUp:
      return ::rename(p.installed.c_str(), p.staged.c_str()) == 0 &&
             ::rename(d.backup.c_str(), p.installed.c_str()) == 0;
    case How::Moved: {
      bool ok = ::rename(p.installed.c_str(), p.staged.c_str()) == 0;
      if (ok && !d.created_dir.empty()) ::rmdir(d.created_dir.c_str());
      return ok;
    }
  }
  return false;
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// ---- the journal -------------------------------------------------------------------

Status write_journal(const fs::path& journal, const std::vector<Planned>& plan, std::size_t step, bool done) {
  OJson pairs = OJson::array();
  for (const auto& p : plan)
    pairs.push_back(OJson{{"staged", p.pair.staged.string()},
                          {"installed", p.pair.installed.string()},
                          {"stagedId", p.staged_id},
                          {"installedId", p.installed_id},
                          {"makesParent", p.makes_parent}});
  OJson j = OJson::object();
  j["pairs"] = std::move(pairs);
  j["step"] = step;
  j["done"] = done;
  auto st = write_file_atomic(journal, dump_compact(j));
  if (!st.ok()) return Err{"could not record the progress of the update: " + st.error()};
  return {};
}

struct Journal {
  std::vector<Planned> plan;
  std::size_t step = 0;
  bool done = false;
};

Result<Journal> read_journal(const fs::path& path) {
  const std::string damaged = "the record of an interrupted update (" + path.string() + ") is damaged";
  auto text = read_file(path);
  if (!text.ok()) return Err{"the record of an interrupted update could not be read: " + text.error()};
  auto doc = parse_json_strict(*text);
  if (!doc.ok()) return Err{damaged};
  try {
    Journal j;
    for (const auto& p : doc->at("pairs"))
      j.plan.push_back(Planned{{p.at("staged").get<std::string>(), p.at("installed").get<std::string>()},
                               p.at("stagedId").get<std::string>(), p.at("installedId").get<std::string>(),
                               p.at("makesParent").get<bool>()});
    j.step = doc->at("step").get<std::size_t>();
    j.done = doc->at("done").get<bool>();
    return j;
  } catch (const std::exception&) {
    return Err{damaged};
  }
}

// Puts back one pair of an interrupted swap, applied or halfway: the entry the swap moved
// in goes back to its staged path, the old one to its installed path.
Status put_back(const Planned& p, bool applied) {
  const auto& pair = p.pair;
  fs::path backup = backup_of(pair);
  auto fail = [&pair](const std::string& why) {
    return Err{"could not put back " + pair.installed.string() + " after an interrupted update: " + why};
  };
  if (applied) {
    if (p.installed_id.empty()) {
      if (::rename(pair.installed.c_str(), pair.staged.c_str()) != 0) return fail(std::strerror(errno));
    } else if (identity(pair.staged) == p.installed_id) {
      if (!exchange(pair.staged, pair.installed)) return fail(std::strerror(errno));
    } else if (identity(backup) == p.installed_id) {
      if (::rename(pair.installed.c_str(), pair.staged.c_str()) != 0 ||
          ::rename(backup.c_str(), pair.installed.c_str()) != 0)
        return fail(std::strerror(errno));
    } else {
      return fail("the previous version is no longer there");
    }
  } else if (!p.installed_id.empty() && !exists_nofollow(pair.installed) && identity(backup) == p.installed_id) {
    if (::rename(backup.c_str(), pair.installed.c_str()) != 0) return fail(std::strerror(errno));
  }
  if (p.makes_parent) ::rmdir(pair.installed.parent_path().c_str());  // only when it is empty
  sync_dir(pair.installed.parent_path());
  return {};
}

}  // namespace

Status swap_in(const std::vector<SwapPair>& pairs, const SwapOptions& options) {
  Steps steps{options.after_step};
  std::vector<Planned> plan;
  for (const auto& pair : pairs)
    plan.push_back(Planned{pair, identity(pair.staged), identity(pair.installed),
                           !exists_nofollow(pair.installed) && !exists_nofollow(pair.installed.parent_path())});
  auto record = [&](std::size_t step, bool done) -> Status {
    if (options.journal.empty()) return {};
    TRY(write_journal(options.journal, plan, step, done));
    steps.done();
    return {};
  };

  std::vector<Done> done;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Result<Done> r = Err_("");
    if (Status st = record(i, false); !st.ok()) r = Err{st.error()};
    else r = apply(pairs[i], steps, !options.no_exchange);
    if (r.ok()) {
      done.push_back(std::move(r).take());
      continue;
    }
    bool restored = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) restored = undo(*it) && restored;
    if (!restored) return Err{r.error() + "; the previous installation could not be fully restored"};
    return Err{r.error()};
  }
  for (const auto& d : done) sync_dir(d.pair.installed.parent_path());
  // Every pair is in: should this last record fail, a recovery still finds them all applied.
  (void)record(pairs.size(), true);
  return {};
}

Status recover_swap(const fs::path& journal) {
  if (!exists_nofollow(journal)) return {};
  auto j = TRY(read_journal(journal));
  if (j.done) return {};
  std::vector<bool> applied;
  bool all = true;
  for (std::size_t i = 0; i < j.plan.size(); ++i) {
    const auto& p = j.plan[i];
    bool a = i <= j.step && !p.staged_id.empty() && identity(p.pair.installed) == p.staged_id;
    applied.push_back(a);
    all = all && a;
  }
  if (all) return write_journal(journal, j.plan, j.plan.size(), true);
  for (std::size_t i = std::min(j.step + 1, j.plan.size()); i-- > 0;) TRY(put_back(j.plan[i], applied[i]));
  return {};
}

}  // namespace tavrin
