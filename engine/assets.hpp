#pragma once
// Assets: typed collections addressed by handles, and a server that loads files relative to
// the asset folder. load() returns a handle at once; the file is read by the asset system in
// the next pre-update stage, which reports the outcome as a load state and an AssetEvent
// message. A path is loaded once: asking again returns the same handle.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/app.hpp"
#include "engine/log.hpp"

namespace engine {

template <class T>
struct Handle {
  std::uint32_t id = 0;  // 0: no asset
  [[nodiscard]] bool valid() const { return id != 0; }
  friend bool operator==(Handle, Handle) = default;
  friend auto operator<=>(Handle, Handle) = default;
};

enum class AssetEventKind { Added, Modified, Removed, Failed };

template <class T>
struct AssetEvent {
  AssetEventKind kind;
  Handle<T> handle;
};

// Every asset of one type. get_mut marks the asset modified (an AssetEvent in the same frame).
template <class T>
class Assets {
 public:
  Handle<T> add(T value) {
    Handle<T> h{next_++};
    items_.emplace(h.id, std::make_shared<T>(std::move(value)));
    pending_.push_back({AssetEventKind::Added, h});
    ++version_[h.id];
    return h;
  }
  // Puts a value under a handle reserved earlier (by the asset server).
  void set(Handle<T> h, T value) {
    bool fresh = !items_.contains(h.id);
    items_[h.id] = std::make_shared<T>(std::move(value));
    pending_.push_back({fresh ? AssetEventKind::Added : AssetEventKind::Modified, h});
    ++version_[h.id];
  }
  [[nodiscard]] const T* get(Handle<T> h) const {
    auto it = items_.find(h.id);
    return it == items_.end() ? nullptr : it->second.get();
  }
  // The asset, which must be there.
  [[nodiscard]] const T& at(Handle<T> h) const {
    const T* v = get(h);
    if (!v) throw std::out_of_range(fmt::format("no asset {} of {}", h.id, typeid(T).name()));
    return *v;
  }
  T* get_mut(Handle<T> h) {
    auto it = items_.find(h.id);
    if (it == items_.end()) return nullptr;
    pending_.push_back({AssetEventKind::Modified, h});
    ++version_[h.id];
    return it->second.get();
  }
  bool remove(Handle<T> h) {
    if (!items_.erase(h.id)) return false;
    pending_.push_back({AssetEventKind::Removed, h});
    ++version_[h.id];
    return true;
  }
  [[nodiscard]] bool contains(Handle<T> h) const { return items_.contains(h.id); }
  [[nodiscard]] std::size_t size() const { return items_.size(); }
  // Grows each time the asset is added, changed or removed; renderers compare it.
  [[nodiscard]] std::uint64_t version(Handle<T> h) const {
    auto it = version_.find(h.id);
    return it == version_.end() ? 0 : it->second;
  }
  Handle<T> reserve() { return Handle<T>{next_++}; }
  void fail(Handle<T> h) { pending_.push_back({AssetEventKind::Failed, h}); }
  std::vector<AssetEvent<T>> take_events() { return std::exchange(pending_, {}); }
  template <class F>
  void each(F&& f) const {
    for (auto& [id, v] : items_) f(Handle<T>{id}, *v);
  }

 private:
  std::unordered_map<std::uint32_t, std::shared_ptr<T>> items_;
  std::unordered_map<std::uint32_t, std::uint64_t> version_;
  std::vector<AssetEvent<T>> pending_;
  std::uint32_t next_ = 1;
};

enum class LoadState { NotLoaded, Loading, Loaded, Failed };

// The raw bytes of a file and its text; both have loaders built in.
struct Bytes {
  std::vector<std::uint8_t> data;
};
struct Text {
  std::string text;
};

class AssetServer {
 public:
  explicit AssetServer(std::filesystem::path root = ".") : root_(std::move(root)) {}

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  // The asset folder joined with a relative asset path; a file the folder lacks is looked
  // for in the further folders, in the order they were added.
  [[nodiscard]] std::filesystem::path resolve(const std::string& path) const;
  // A folder that holds assets made by the build beside the asset folder.
  void add_folder(std::filesystem::path folder) { further_.push_back(std::move(folder)); }

  // Decodes a file's bytes into a T. The path is the asset path, for messages; a path with a
  // "#label" after the file's name hands the loader the whole file and the label with it.
  template <class T>
  using Loader = std::function<std::expected<T, std::string>(const std::vector<std::uint8_t>&, const std::string&)>;

  template <class T>
  void register_loader(Loader<T> loader) {
    loaders_[typeid(T)] = std::make_shared<Loader<T>>(std::move(loader));
  }

  template <class T>
  Handle<T> load(World& w, const std::string& path) {
    auto key = std::make_pair(std::type_index(typeid(T)), path);
    if (auto it = by_path_.find(key); it != by_path_.end()) return Handle<T>{it->second};
    auto& assets = w.init_resource(Assets<T>{});
    auto h = assets.reserve();
    by_path_.emplace(key, h.id);
    paths_[{typeid(T), h.id}] = path;
    states_[{typeid(T), h.id}] = LoadState::Loading;
    queue_.push_back([this, h, path](World& world) {
      auto& store = world.res_mut<Assets<T>>();
      auto result = decode<T>(path);
      if (result) {
        store.set(h, std::move(*result));
        states_[{typeid(T), h.id}] = LoadState::Loaded;
      } else {
        // A path is loaded once, so this is said once; a failure nobody looks at is still told.
        // A file that is not there is left to its users: many are optional.
        if (!quiet_.contains(typeid(T)) && present(path))
          LOG_ERROR("engine::assets", "{}",
                    result.error().find(path) == std::string::npos ? fmt::format("{}: {}", path, result.error())
                                                                   : result.error());
        errors_[{typeid(T), h.id}] = result.error();
        states_[{typeid(T), h.id}] = LoadState::Failed;
        store.fail(h);
      }
    });
    return h;
  }

  template <class T>
  [[nodiscard]] LoadState state(Handle<T> h) const {
    auto it = states_.find({typeid(T), h.id});
    return it == states_.end() ? LoadState::NotLoaded : it->second;
  }
  // Why a load failed ("cannot read {}: {}" or the loader's message).
  template <class T>
  [[nodiscard]] std::string error(Handle<T> h) const {
    auto it = errors_.find({typeid(T), h.id});
    return it == errors_.end() ? std::string{} : it->second;
  }
  [[nodiscard]] std::size_t loading() const { return queue_.size(); }
  // For kinds whose users report a failed load themselves, with what it means for them.
  template <class T>
  void quiet_failures() {
    quiet_.insert(typeid(T));
  }

  // The asset path a handle was loaded from or named with; none for assets made by code.
  template <class T>
  [[nodiscard]] std::optional<std::string> path(Handle<T> h) const {
    auto it = paths_.find({typeid(T), h.id});
    return it == paths_.end() ? std::nullopt : std::optional(it->second);
  }
  // Records the path of an asset found inside a file ("models/a.glb#Image0"), which is not
  // loaded through the server by itself.
  template <class T>
  void name(Handle<T> h, std::string path) {
    paths_[{typeid(T), h.id}] = std::move(path);
  }

  // Forgets what was recorded for a handle (its path, load state and error), so that
  // asking for its path again reads the file anew under a fresh handle.
  template <class T>
  void forget(Handle<T> h) {
    const std::pair<std::type_index, std::uint32_t> key{typeid(T), h.id};
    if (auto it = paths_.find(key); it != paths_.end()) {
      if (auto by = by_path_.find({key.first, it->second}); by != by_path_.end() && by->second == h.id)
        by_path_.erase(by);
      paths_.erase(it);
    }
    states_.erase(key);
    errors_.erase(key);
  }

  // Runs the queued loads; called by the asset system.
  void process(World& w) {
    auto todo = std::move(queue_);
    queue_.clear();
    for (auto& f : todo) f(w);
  }

 private:
  template <class T>
  std::expected<T, std::string> decode(const std::string& path) {
    // "file#label" names a part of a file: the file is read, the loader picks the part.
    auto bytes = read_file(resolve(path.substr(0, path.find('#'))));
    if (!bytes) return std::unexpected(bytes.error());
    auto it = loaders_.find(typeid(T));
    if (it == loaders_.end()) return std::unexpected(fmt::format("{}: no loader for this kind of asset", path));
    return (*static_cast<Loader<T>*>(it->second.get()))(*bytes, path);
  }
  static std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& p);
  [[nodiscard]] bool present(const std::string& path) const {
    std::error_code ec;
    return std::filesystem::exists(resolve(path.substr(0, path.find('#'))), ec);
  }

  std::filesystem::path root_;
  std::vector<std::filesystem::path> further_;
  std::map<std::pair<std::type_index, std::string>, std::uint32_t> by_path_;
  std::map<std::pair<std::type_index, std::uint32_t>, std::string> paths_;
  std::map<std::pair<std::type_index, std::uint32_t>, LoadState> states_;
  std::map<std::pair<std::type_index, std::uint32_t>, std::string> errors_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> loaders_;
  std::vector<std::function<void(World&)>> queue_;
  std::set<std::type_index> quiet_;
};

// Registers an asset type: its collection, its event message and the system that forwards
// the collection's events each frame (after the loads of that frame).
template <class T>
void add_asset(App& app) {
  app.init_resource(Assets<T>{});
  app.add_message<AssetEvent<T>>();
  app.add_system(Stage::PreUpdate, fmt::format("engine::asset_events<{}>", typeid(T).name()),
                 [](World& w) {
                   if (!w.has_resource<Assets<T>>()) return;
                   for (auto& e : w.res_mut<Assets<T>>().take_events()) w.write(e);
                 })
      .after("engine::load_assets");
}

// Inserts the server for `root` and the built-in Bytes, Text and Image loaders.
struct AssetSettings {
  std::filesystem::path root = "assets";
};
void asset_plugin(App& app);

}  // namespace engine
