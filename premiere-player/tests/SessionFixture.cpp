/*
 * Runs the host as a child process in a temporary folder and turns what it leaves there into
 * values a test can compare. run() writes the steps, waits for the host to end and reads its log;
 * recorded() then decodes the movie in that folder, so it must come before the next run(), which
 * deletes it. makeNumberedMovie() draws a bar whose column encodes the picture number, and
 * barColumn() reads it back for framesPlayedOnceAfter(). Both sides must keep the same bar width,
 * max(width / 64, 1).
 */
#include "SessionFixture.h"

#include <Hl40Testing/CommandOutput.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace PlayerTest {

namespace {

using Hl40Testing::commandOutput;

// The bar of the pattern in a row of "uyvy" pixels: its column, or -1 without one.
int barColumn(const uint8_t* row, int width, int columns)
{
    // A uyvy pixel takes two bytes with its luma in the second, hence 2x + 1.
    auto luma = [row](int x) { return row[2 * x + 1]; };
    int barWidth = std::max(width / 64, 1);
    uint8_t low = 255, high = 0;
    for (int x = 0; x < width; ++x) {
        low = std::min(low, luma(x));
        high = std::max(high, luma(x));
    }
    // Too little contrast counts as no bar. Beyond this check some pixel exceeds the threshold, so
    // first and last get set.
    if (high - low < 40)
        return -1;
    int threshold = (low + high) / 2, first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        if (luma(x) > threshold) {
            if (first < 0)
                first = x;
            last = x;
        }
    // The centre tolerates blurred edges: at width 1920 a bar over pixels 90 to 119 has centre
    // 104, and 104 / 30 gives column 3. The modulo wraps pixels left over beyond the last column.
    return ((first + last) / 2 / barWidth) % columns;
}

}  // namespace

bool SessionLog::has(const std::string& line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t SessionLog::count(const std::string& prefix) const
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string SessionLog::first(const std::string& prefix) const
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

std::string SessionLog::text() const
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    if (!hostOutput.empty())
        all += "the host's last output:\n";
    for (const std::string& line : hostOutput)
        all += "  " + line + "\n";
    return all;
}

void PlayerSession::SetUp()
{
    char folder[] = "/tmp/hl40-player-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
}

void PlayerSession::TearDown()
{
    // The test for a positive pid also covers a failed fork: kill(-1) would signal every process
    // the user may signal.
    if (m_daemon > 0) {
        kill(m_daemon, SIGTERM);
        waitpid(m_daemon, nullptr, 0);
    }
    if (!HasFailure())
        std::filesystem::remove_all(m_folder);
    else
        fprintf(stderr, "session files kept in %s\n", m_folder.c_str());
}

bool PlayerSession::startDaemon()
{
    const std::string socketPath = path("socket");
    m_daemon = fork();
    if (m_daemon == 0) {
        setenv("HL40_BOXES", "standard", 1);
        setenv("HL40_KERNEL_HOST_SOCKET", socketPath.c_str(), 1);
        execl(KERNELHOSTD, "kernelhostd", nullptr);
        // Reached only if execl fails; _exit keeps the child from running the test program's exit
        // handlers.
        _exit(127);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    for (int tries = 0; tries < 3000; ++tries) {  // 30 s at most
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bool served = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (served)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

constexpr size_t kHostOutputLines = 10;

SessionLog PlayerSession::run(const std::string& steps, const std::vector<std::string>& environment,
                               const std::string& script, bool virtualClock)
{
    std::ofstream(path("session.txt")) << steps;
    std::filesystem::remove_all(path("out"));
    std::string command = "env HL40_BUNDLE_PATH_PREMIERE=" PLAYER_PLUGINS " HL40_BOXES=standard";
    if (m_record)
        command += " HL40_RECORD_OUTPUT=" + path("out");
    if (!script.empty()) {
        std::ofstream(path("script.txt")) << script;
        command += " HL40_SCRIPT=" + path("script.txt");
    }
    // These words follow the fixed settings, so a repeated name overrides them. The quotes keep
    // spaces; a word must not contain a single quote itself.
    for (const std::string& word : environment)
        command += " '" + word + "'";
    // A hang fails the test instead of holding up the suite.
    const char* soak = getenv("HL40_PLAYER_SOAK_SECONDS");
    // A soak of 60 seconds allows 120 + 60 * 2 = 240 seconds, before scaling.
    command = "timeout " + std::to_string((120 + (soak ? atoi(soak) * 2 : 0)) * HL40_TIMEOUT_SCALE) + " " + command;
    command += " " PREMIERE_HOST " --plugin velnor-player" + std::string(virtualClock ? " --virtual-clock" : "") + " --log " + path("log.txt") +
               " " + path("session.txt") + " > " + path("stdout.txt") + " 2>&1";
    SessionLog log;
    int status = system(command.c_str());
    // The shell passes on the exit code of timeout, which is 124 when the limit ended the host; -1
    // means the shell itself did not exit normally.
    log.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(path("log.txt"));
    for (std::string line; std::getline(file, line);)
        log.lines.push_back(line);
    std::ifstream output(path("stdout.txt"));
    for (std::string line; std::getline(output, line);) {
        log.hostOutput.push_back(line);
        if (log.hostOutput.size() > kHostOutputLines)
            log.hostOutput.erase(log.hostOutput.begin());
    }
    return log;
}

namespace {

// `count` rows of each picture of the movie from row `first`, in the box's 8-bit packing (the movie's '2vuy', read
// back byte for byte); only those rows, so that seconds of 1080 pictures stay small.
std::vector<uint8_t> pictureRows(const std::string& movie, int first, int count)
{
    return commandOutput("ffmpeg -v error -i " + movie + " -vf crop=iw:" + std::to_string(count) + ":0:" +
                         std::to_string(first) + " -f rawvideo -pix_fmt uyvy422 -");
}

}  // namespace

RecordedOutput PlayerSession::recorded(int sequenceWidth, int rasterWidth, int rasterHeight, double picturesPerSecond) const
{
    RecordedOutput output;
    output.columns = std::max(sequenceWidth / std::max(sequenceWidth / 64, 1), 1);
    output.picturesPerSecond = picturesPerSecond;
    const std::string movie = path("out/box0-standard-sdi.mov");
    const size_t rowBytes = size_t(rasterWidth) * 2;
    // An even first row makes the two rows read one of each field: 1080 gives 810, 1082 gives 811
    // and then 810. The bar fills the lower half, so three quarters down is its middle.
    const int row = rasterHeight * 3 / 4 & ~1, width = std::min(rasterWidth, sequenceWidth);
    // One row of each field at the bar's height, and the middle of the upper half.
    std::vector<uint8_t> rows = pictureRows(movie, row, 2), middles = pictureRows(movie, rasterHeight * 3 / 8, 1);
    for (size_t at = 0, middle = 0; at + 2 * rowBytes <= rows.size() && middle + rowBytes <= middles.size();
         at += 2 * rowBytes, middle += rowBytes) {
        // A picture woven from two frames (a field repeated or missed) counts as none.
        int upper = barColumn(rows.data() + at, width, output.columns);
        int lower = barColumn(rows.data() + at + rowBytes, width, output.columns);
        output.bars.push_back(upper == lower ? upper : -2);
        // Two pixels share four bytes, Cb Y Cr Y, so the offset starts at an even pixel; an odd
        // one would swap Cb and Cr. The result is stored as Y, Cb, Cr.
        const uint8_t* pair = middles.data() + middle + size_t(width / 2 & ~1) * 2;
        output.backgrounds.push_back({pair[1], pair[0], pair[2]});
    }
    std::vector<uint8_t> pcm = commandOutput("ffmpeg -v error -i " + movie + " -map 0:a -f s32le -acodec pcm_s32le -");
    output.audio.resize(pcm.size() / 4);
    memcpy(output.audio.data(), pcm.data(), output.audio.size() * 4);
    return output;
}

// The picture's number from its time: the overlay's own frame count starts at 1.
bool makeNumberedMovie(const std::string& file, int width, int height, const std::string& rate, int frames)
{
    const int barWidth = std::max(width / 64, 1), columns = width / barWidth;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string bar = std::to_string(barWidth) + "x" + std::to_string(height / 2);
    // The colour sources never end, so -frames:v sets the length. Rounding t * rate absorbs
    // inexact timestamps, and eval=frame moves the bar for every picture: at width 1920, picture
    // 65 falls in column 65 mod 64 = 1, at x = 30.
    return system(("ffmpeg -v error -y -f lavfi -i color=c=0x505050:s=" + size + ":r=" + rate + " -f lavfi -i color=c=white:s=" +
                   bar + ":r=" + rate + " -filter_complex \"[0][1]overlay=x='mod(round(t*" + rate + ")\\," + std::to_string(columns) + ")*" +
                   std::to_string(barWidth) + "':y=" + std::to_string(height / 2) + ":eval=frame\" -frames:v " +
                   std::to_string(frames) + " -c:v mpeg4 -q:v 2 -pix_fmt yuv420p " + file).c_str()) == 0;
}

// Bars repeat every `columns` frames, so each place showing `start` is tried and the longest run
// wins. With 64 columns, start 62 and bars 62 63 0 1 1 2, the run is 63 0 1 and the result 3: the
// held 1 ends it, as would -1 or -2. `columns` must not be zero.
int framesPlayedOnceAfter(const RecordedOutput& output, int start, size_t* firstPicture, int step)
{
    const std::vector<int>& bars = output.bars;
    const int columns = output.columns;
    int best = 0;
    for (size_t p = 0; p + 1 < bars.size(); ++p) {
        if (bars[p] != start % columns || bars[p + 1] != (start + step) % columns)
            continue;
        int played = 0;
        for (size_t q = p + 1; q < bars.size() && bars[q] == (start + step * (1 + played)) % columns; ++q)
            ++played;
        // Strictly greater keeps the earliest of equal runs; without any run *firstPicture stays
        // untouched.
        if (played > best) {
            best = played;
            if (firstPicture)
                *firstPicture = p + 1;
        }
    }
    return best;
}

int lastBar(const RecordedOutput& output)
{
    return output.bars.empty() ? -1 : output.bars.back();
}

}  // namespace PlayerTest
