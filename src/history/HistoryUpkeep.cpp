// Keeping the repository small and fast: one pack instead of a few loose files per version.
#include <git2/sys/odb_backend.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/KeloError.h"
#include "history/GitCall.h"
#include "history/HistoryStore.h"
#include "history/WriterLock.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using PackBuilder = history::GitPtr<git_packbuilder, git_packbuilder_free>;

bool IsObjectHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct LooseObject {
  git_oid id{};
  fs::path path;
  fs::file_time_type written;
};

// The loose object files below objects/ ("ab/cdef..."): names git itself gives, nothing else.
std::vector<LooseObject> LooseObjects(const fs::path& objects) {
  std::vector<LooseObject> found;
  std::error_code error;
  for (fs::directory_iterator fan(objects, error), end; !error && fan != end; fan.increment(error)) {
    const std::string prefix = fan->path().filename().string();
    if (prefix.size() != 2 || !IsObjectHex(prefix) || !fan->is_directory(error)) continue;
    std::error_code inner;
    for (fs::directory_iterator it(fan->path(), inner); !inner && it != end; it.increment(inner)) {
      const std::string rest = it->path().filename().string();
      if (rest.size() != GIT_OID_HEXSZ - 2 || !IsObjectHex(rest)) continue;
      LooseObject object;
      if (git_oid_fromstr(&object.id, (prefix + rest).c_str()) != 0) continue;
      object.path = it->path();
      object.written = it->last_write_time(inner);
      if (inner) break;
      found.push_back(std::move(object));
    }
    if (inner) throw KeloError("Cannot list " + fan->path().string() + ": " + inner.message());
  }
  if (error) throw KeloError("Cannot list " + objects.string() + ": " + error.message());
  return found;
}

uint64_t SizeOnDisk(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) bytes += it->file_size(error);
  return bytes;
}

// The objects of one pack, read through its index alone.
history::Odb PackObjects(const fs::path& index) {
  git_odb* raw = nullptr;
  history::Check(git_odb_new(&raw), "Cannot read the history's objects");
  history::Odb odb(raw);
  git_odb_backend* backend = nullptr;
  history::Check(git_odb_backend_one_pack(&backend, index.c_str()), "Cannot read " + index.string());
  if (const int failed = git_odb_add_backend(odb.get(), backend, 1); failed != 0) {
    backend->free(backend);
    history::Check(failed, "Cannot read " + index.string());
  }
  return odb;
}

// Whether `inside` holds every object of `pack`.
bool HoldsAll(git_odb* inside, git_odb* pack) {
  struct Walk {
    git_odb* inside;
    bool all = true;
  } walk{inside};
  git_odb_foreach(
      pack,
      [](const git_oid* id, void* payload) {
        auto* w = static_cast<Walk*>(payload);
        if (git_odb_exists(w->inside, id)) return 0;
        w->all = false;
        return 1;  // stops the walk
      },
      &walk);
  return walk.all;
}

}  // namespace

UpkeepReport HistoryStore::Maintain(std::chrono::seconds keepUnreferenced,
                                    const std::function<bool()>& stopRequested) const {
  const history::Repository repo = [&] {
    git_repository* raw = nullptr;
    history::Check(git_repository_open_bare(&raw, folder_.c_str()), "Cannot open the history at " + folder_);
    return history::Repository(raw);
  }();
  const history::WriterLock lock(folder_ + history::kWriterLockName, stopRequested);
  const fs::path objects = fs::path(folder_) / "objects";
  const fs::path packs = objects / "pack";
  UpkeepReport report;
  report.bytesBefore = SizeOnDisk(objects);
  const std::vector<LooseObject> loose = LooseObjects(objects);
  report.looseBefore = loose.size();

  std::set<fs::path> oldPacks;
  std::error_code error;
  for (fs::directory_iterator it(packs, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".idx") oldPacks.insert(it->path());

  // Everything every branch refers to, in one pack.
  git_packbuilder* rawBuilder = nullptr;
  history::Check(git_packbuilder_new(&rawBuilder, repo.get()), "Cannot pack the history");
  const PackBuilder builder(rawBuilder);
  git_revwalk* rawWalk = nullptr;
  history::Check(git_revwalk_new(&rawWalk, repo.get()), "Cannot walk the history");
  const history::RevWalk walk(rawWalk);
  history::Check(git_revwalk_push_glob(walk.get(), "refs/*"), "Cannot walk the history's branches");
  history::Check(git_packbuilder_insert_walk(builder.get(), walk.get()), "Cannot pack the history");
  report.packed = git_packbuilder_object_count(builder.get());
  if (report.packed == 0) {
    report.looseAfter = report.looseBefore;
    report.bytesAfter = report.bytesBefore;
    return report;
  }
  history::Check(git_packbuilder_write(builder.get(), nullptr, 0, nullptr, nullptr),
                 "Cannot write the history's pack");
  const fs::path newIndex = packs / ("pack-" + std::string(git_packbuilder_name(builder.get())) + ".idx");
  const history::Odb packed = PackObjects(newIndex);

  const auto youngest = fs::file_time_type::clock::now() - keepUnreferenced;
  for (const LooseObject& object : loose) {
    const bool inPack = git_odb_exists(packed.get(), &object.id) != 0;
    if (!inPack && object.written > youngest) {
      ++report.looseAfter;
      continue;
    }
    if (!fs::remove(object.path, error) && error)
      throw KeloError("Cannot remove " + object.path.string() + ": " + error.message());
    if (!inPack) ++report.dropped;
  }
  for (const fs::path& index : oldPacks) {
    if (index == newIndex) continue;
    // A pack that holds anything the new one does not stays: it may be a version in the making.
    if (!HoldsAll(packed.get(), PackObjects(index).get())) continue;
    for (const char* ending : {".pack", ".idx", ".rev", ".keep"}) {
      fs::path file = index;
      fs::remove(file.replace_extension(ending), error);
    }
    ++report.packsRemoved;
  }
  // Emptied fan-out folders go too; one still in use is left, and so is a young one: a backup
  // writes its objects before it takes the lock, and a folder it has just made for its next object
  // is empty for a moment.
  for (fs::directory_iterator it(objects, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.size() != 2 || !IsObjectHex(name) || !fs::is_empty(it->path(), ignored)) continue;
    const auto changed = fs::last_write_time(it->path(), ignored);
    if (!ignored && changed <= youngest) fs::remove(it->path(), ignored);
  }
  report.bytesAfter = SizeOnDisk(objects);
  return report;
}

}  // namespace corvane
