/*
 * Supplies the player's working parts: process-wide setup, a clock, 2D matrices, shape recording,
 * and movies from file to running instance. Loader asks its opener for a MovieDef, which
 * FileOpener builds from the file's header alone; CreateInstance then makes a Movie whose root
 * sprite holds the definition's listed objects. Movie::Advance moves the timeline and counts
 * captures, and DisplayHandle::NextCapture tells the drawing side whether a new one has come. The
 * setup state and the clock's source are single function-local statics shared by all callers.
 */
#include <platform/scaleform/kit.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

namespace platform::scaleform {

namespace {
struct SystemState {
    bool initialized = false;
    SysAlloc* allocator = nullptr;
    HeapDesc desc;
};

SystemState& State()
{
    static SystemState state;
    return state;
}

std::function<uint64_t()>& TicksSource()
{
    static std::function<uint64_t()> source;
    return source;
}

// The header sits in the first bytes; a little more leaves room for a compressed body.
constexpr std::size_t kHeaderReadSize = 4096;
} // namespace

// Refuses a null allocator and a second call before Destroy, leaving the first setup in force. The
// allocator is kept as a bare pointer, so it must outlive its use.
bool System::Init(const HeapDesc& desc, SysAlloc* allocator)
{
    SystemState& state = State();
    if (state.initialized || !allocator)
        return false;
    state = { true, allocator, desc };
    return true;
}

// Returns to the initial state, after which Init can succeed again. The allocator is forgotten,
// not deleted.
void System::Destroy()
{
    State() = {};
}

bool System::IsInitialized()
{
    return State().initialized;
}

SysAlloc* System::GetAllocator()
{
    return State().allocator;
}

const HeapDesc& System::GetHeapDesc()
{
    return State().desc;
}

// Ticks are microseconds, from a steady clock that never runs backwards, unless a source has been
// set. Setting an empty function brings the clock back.
uint64_t Timer::GetTicks()
{
    if (auto& source = TicksSource())
        return source();
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void Timer::SetTicksSource(std::function<uint64_t()> source)
{
    TicksSource() = std::move(source);
}

// Combines the two so that this matrix applies first and `m` second. A move by 10 followed by
// doubling gives 2 * 10 = 20 as the new offset.
Matrix2x4& Matrix2x4::Append(const Matrix2x4& m)
{
    // Built in a separate matrix because every entry needs the old values, and `m` may be this
    // very object.
    Matrix2x4 r;
    for (int row = 0; row < 2; ++row) {
        r.M[row][0] = m.M[row][0] * M[0][0] + m.M[row][1] * M[1][0];
        r.M[row][1] = m.M[row][0] * M[0][1] + m.M[row][1] * M[1][1];
        r.M[row][2] = 0;
        r.M[row][3] = m.M[row][0] * M[0][3] + m.M[row][1] * M[1][3] + m.M[row][3];
    }
    *this = r;
    return *this;
}

// Returns the upright box around the transformed rectangle. All four corners are needed, since
// rotation, skew or a negative scale can make any of them the extreme one.
RectF Matrix2x4::EncloseTransform(const RectF& r) const
{
    const float xs[2] = { r.x1, r.x2 }, ys[2] = { r.y1, r.y2 };
    // Starts inside out, so the first corner replaces all four sides.
    RectF out { 1e30f, 1e30f, -1e30f, -1e30f };
    for (float x : xs) {
        for (float y : ys) {
            float tx = M[0][0] * x + M[0][1] * y + M[0][3];
            float ty = M[1][0] * x + M[1][1] * y + M[1][3];
            out = { std::min(out.x1, tx), std::min(out.y1, ty), std::max(out.x2, tx), std::max(out.y2, ty) };
        }
    }
    return out;
}

// Coordinates of 1e30 or more mark bounds that are not a real rectangle. They are returned as they
// are, so callers can still recognize them after a transform would have altered them.
RectF DisplayObject::GetBounds(const Matrix2x4& m) const
{
    if (std::fabs(m_bounds.x1) >= 1e30f || std::fabs(m_bounds.y1) >= 1e30f)
        return m_bounds;
    return m.EncloseTransform(m_bounds);
}

bool Value::SetDisplayMatrix(const Matrix2x4& m)
{
    if (!m_object)
        return false;
    m_object->SetMatrix(m);
    return true;
}

// Starts a new outline by dropping the recorded points. The render node keeps its former shape
// until UpdateRenderNode copies the new one over.
void DrawingContext::BeginSolidFill(uint32_t color)
{
    m_color = color;
    m_points.clear();
}

void DrawingContext::MoveTo(float x, float y)
{
    m_points.emplace_back(x, y);
}

void DrawingContext::LineTo(float x, float y)
{
    m_points.emplace_back(x, y);
}

void DrawingContext::EndFill()
{
}

void DrawingContext::UpdateRenderNode()
{
    m_node->outline = m_points;
    m_node->fillColor = m_color;
}

MovieDef::MovieDef(std::string url, const Header& header) : m_url(std::move(url)), m_header(header) {}

// The definition must already be owned by a shared_ptr, because the movie takes a share of it
// through shared_from_this. Each call builds new display objects, so instances do not share
// matrices or clip depths. Null means the definition was marked as not instantiable.
std::shared_ptr<Movie> MovieDef::CreateInstance(const MemoryParams&, bool, const ActionControl&, CommandQueue*)
{
    if (!m_instantiable)
        return nullptr;
    ++m_instances;
    auto movie = std::make_shared<Movie>(shared_from_this(), m_hasRoot);
    if (Sprite* root = movie->GetRootMovie()) {
        for (const DisplayObjectSpec& spec : m_objects) {
            auto object = std::make_shared<DisplayObject>();
            object->SetLocalBounds(spec.bounds);
            object->SetMatrix(spec.matrix);
            object->SetClipDepth(spec.clipDepth);
            root->AddChild(std::move(object));
        }
    }
    return movie;
}

// True once for new captures, however many were made since the last call: three advances with
// capture still give one true, then false.
bool DisplayHandle::NextCapture(void*)
{
    if (m_seen == m_captures)
        return false;
    m_seen = m_captures;
    return true;
}

Movie::Movie(std::shared_ptr<MovieDef> def, bool hasRoot) : m_def(std::move(def))
{
    if (hasRoot)
        m_root = std::make_shared<Sprite>();
    m_handle.m_root = m_root ? m_root->GetRenderNode() : nullptr;
}

bool Movie::GetVariable(Value* out, const char* path) const
{
    if (!out || !path || !m_root)
        return false;
    std::string name(path);
    if (name != "_root" && name != "root")
        return false;
    *out = Value(m_root);
    return true;
}

// Derives the frame from the total time played, not step by step, so fractions of a frame are not
// lost. At rate 10 with 4 frames, 0.25 s gives floor(2.5) = 2, and 0.2 s more gives floor(4.5) =
// 4, which wraps to 0. Returns the length of one frame in seconds, or 0 when the movie has no
// rate.
float Movie::Advance(float deltaSeconds, unsigned, bool capture)
{
    float rate = m_def->GetFrameRate();
    unsigned frames = m_def->GetFrameCount();
    if (rate > 0 && frames > 1 && deltaSeconds > 0) {
        m_frameTime += deltaSeconds;
        m_frame = static_cast<unsigned>(std::fmod(std::floor(m_frameTime * rate), double(frames)));
    }
    if (capture)
        ++m_handle.m_captures;
    return rate > 0 ? 1.0f / rate : 0.0f;
}

std::shared_ptr<MovieDef> FileOpener::OpenMovie(const std::string& path)
{
    // Local files only: a movie never reaches the network.
    if (path.empty() || path.find("://") != std::string::npos)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<unsigned char> bytes(kHeaderReadSize);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read early, so the count actually read decides how
    // many bytes the header reader may see.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::optional<MovieDef::Header> header = ReadMovieHeader(bytes.data(), bytes.size());
    if (!header)
        return nullptr;
    auto def = std::make_shared<MovieDef>(path, *header);
    // The header is all this player reads: the whole movie is there at once.
    def->SetLoadingFrame(def->GetFrameCount());
    return def;
}

Loader::Loader(std::shared_ptr<FileOpener> opener) : m_opener(std::move(opener)) {}

std::shared_ptr<MovieDef> Loader::CreateMovie(const std::string& path, unsigned, std::size_t)
{
    return m_opener ? m_opener->OpenMovie(path) : nullptr;
}

} // namespace platform::scaleform
