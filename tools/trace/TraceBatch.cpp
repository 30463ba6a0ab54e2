#include "tools/trace/TraceBatch.h"

#include "tools/Cli.h"
#include "tools/trace/TracePace.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace trace {

std::vector<std::string> BatchNames(const std::vector<std::string>& pictures) {
    std::vector<std::string> out;
    std::map<std::string, int> used;
    for (const std::string& p : pictures) {
        std::string stem = std::filesystem::path(p).stem().string();
        if (stem.empty() || stem == "." || stem == "..") stem = "picture";
        // File names are compared without case where the saver reads them.
        std::string key = stem;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const int n = ++used[key];
        out.push_back(n == 1 ? stem + ".rdr" : stem + "-" + std::to_string(n) + ".rdr");
    }
    return out;
}

std::vector<BatchItem>
TraceBatch(const std::vector<std::string>& pictures, const std::string& folder,
           const TraceOptions& options, int threads,
           const std::function<void(const BatchItem&, int done, int total)>& progress) {
    const std::vector<std::string> names = BatchNames(pictures);
    std::vector<BatchItem> items(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        items[i].picture = pictures[i];
        items[i].output = (std::filesystem::path(folder) / names[i]).string();
    }
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, int(std::max<std::size_t>(pictures.size(), 1)));
    std::atomic<std::size_t> next{0};
    std::mutex report;
    int done = 0;
    auto work = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++) {
            BatchItem& item = items[i];
            Image picture;
            if (std::string problem = LoadImage(item.picture, &picture); !problem.empty()) {
                item.error = item.picture + ": " + problem;
            } else {
                const Drawing d = Trace(picture, options);
                std::string error;
                if (rdr::WriteOutput(item.output, d.Bytes(), &error)) {
                    item.width = d.Width(), item.height = d.Height(), item.strokes = d.Strokes();
                    item.seconds = PaceSeconds(d, options.pace);
                } else {
                    item.error = error;
                }
            }
            const std::lock_guard<std::mutex> lock(report);
            ++done;
            if (progress) progress(item, done, int(items.size()));
        }
    };
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    return items;
}

} // namespace trace
