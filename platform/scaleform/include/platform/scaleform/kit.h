#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Our own small stand-in for the SWF kit the renderer's fallback player drives: its system
// and heap, movie loading, movie definitions and instances with the root clip's display
// list. The default backend reads a movie's header only and shows an empty stage of that
// size; it runs no scripts and opens nothing but the movie's own file.
namespace platform::scaleform {

struct HeapDesc {
    unsigned flags = 0;
    std::size_t minAlign = 16;
    std::size_t granularity = 16384;
    std::size_t reserve = 16384;
    std::size_t threshold = 262144;
    std::size_t limit = 0;
    unsigned heapId = 0;
    unsigned arena = 0;
};

// Where the kit takes its memory from.
class SysAlloc {
public:
    virtual ~SysAlloc() = default;
    virtual void* Alloc(std::size_t size, std::size_t align) = 0;
    virtual void Free(void* p, std::size_t size, std::size_t align) = 0;
    virtual void* Realloc(void* p, std::size_t oldSize, std::size_t newSize, std::size_t align) = 0;
};

class System {
public:
    // False when already initialised or without an allocator.
    static bool Init(const HeapDesc& desc, SysAlloc* allocator);
    static void Destroy();
    static bool IsInitialized();
    static SysAlloc* GetAllocator();
    static const HeapDesc& GetHeapDesc();
};

// The kit's clock in microseconds; tests swap the source for a virtual one.
class Timer {
public:
    static uint64_t GetTicks();
    // An empty source restores the steady clock.
    static void SetTicksSource(std::function<uint64_t()> source);
};

// Rectangles and matrices are in twips inside the display list.
struct RectF {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    static RectF Empty() { return { 1e30f, 1e30f, -1e30f, -1e30f }; }
    float Width() const { return x2 - x1; }
    float Height() const { return y2 - y1; }
    bool operator==(const RectF&) const = default;
};

// Two rows of x' = M[0] · (x, y, 0, 1), y' = M[1] · (x, y, 0, 1).
struct Matrix2x4 {
    float M[2][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 } };

    float Tx() const { return M[0][3]; }
    float Ty() const { return M[1][3]; }
    // This followed by m: the result maps p to m(this(p)).
    Matrix2x4& Append(const Matrix2x4& m);
    RectF EncloseTransform(const RectF& r) const;
    bool operator==(const Matrix2x4&) const = default;
};

// A node of the render tree; masks hang off it.
class TreeNode {
public:
    void SetMaskNode(std::shared_ptr<TreeNode> mask) { m_mask = std::move(mask); }
    const std::shared_ptr<TreeNode>& GetMaskNode() const { return m_mask; }
    // The outline a drawing context left in the node, in twips.
    std::vector<std::pair<float, float>> outline;
    uint32_t fillColor = 0;

private:
    std::shared_ptr<TreeNode> m_mask;
};

class DisplayObject {
public:
    virtual ~DisplayObject() = default;

    // Local bounds in twips, and those under a matrix. Empty local bounds stay empty.
    RectF GetBounds(const Matrix2x4& m) const;
    const RectF& GetLocalBounds() const { return m_bounds; }
    void SetLocalBounds(const RectF& r) { m_bounds = r; }
    const Matrix2x4& GetMatrix() const { return m_matrix; }
    void SetMatrix(const Matrix2x4& m) { m_matrix = m; }
    int GetClipDepth() const { return m_clipDepth; }
    void SetClipDepth(int depth) { m_clipDepth = depth; }
    // Percent.
    double GetAlpha() const { return m_alpha; }
    void SetAlpha(double percent) { m_alpha = percent; }
    bool GetCacheAsBitmap() const { return m_cacheAsBitmap; }
    void SetCacheAsBitmap(bool on) { m_cacheAsBitmap = on; }
    DisplayObject* GetMask() const { return m_mask; }
    void SetMask(DisplayObject* mask, bool) { m_mask = mask; }
    bool HasIndirectTransform() const { return m_indirect; }
    void SetIndirectTransform(bool on) { m_indirect = on; }
    TreeNode* GetRenderNode() { return &m_node; }

private:
    RectF m_bounds = RectF::Empty();
    Matrix2x4 m_matrix;
    int m_clipDepth = 0;
    double m_alpha = 100.0;
    bool m_cacheAsBitmap = false;
    bool m_indirect = false;
    DisplayObject* m_mask = nullptr;
    TreeNode m_node;
};

class Sprite final : public DisplayObject {
public:
    const std::vector<std::shared_ptr<DisplayObject>>& GetDisplayList() const { return m_children; }
    void AddChild(std::shared_ptr<DisplayObject> child) { m_children.push_back(std::move(child)); }

private:
    std::vector<std::shared_ptr<DisplayObject>> m_children;
};

// A script value; here only ever the root clip.
class Value {
public:
    Value() = default;
    explicit Value(std::shared_ptr<Sprite> object) : m_object(std::move(object)) {}
    bool IsObject() const { return m_object != nullptr; }
    Sprite* GetObject() const { return m_object.get(); }
    bool SetDisplayMatrix(const Matrix2x4& m);
    void SetUndefined() { m_object.reset(); }

private:
    std::shared_ptr<Sprite> m_object;
};

// Draws one filled outline into a render node.
class DrawingContext {
public:
    void BeginSolidFill(uint32_t color);
    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void EndFill();
    void UpdateRenderNode();
    const std::shared_ptr<TreeNode>& GetRenderNode() const { return m_node; }

private:
    std::shared_ptr<TreeNode> m_node = std::make_shared<TreeNode>();
    std::vector<std::pair<float, float>> m_points;
    uint32_t m_color = 0;
};

struct Viewport {
    int bufferWidth = 0, bufferHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
    int scissorLeft = 0, scissorTop = 0, scissorWidth = 0, scissorHeight = 0;
    unsigned flags = 0;
    float scale = 1.0f;
    float aspectRatio = 1.0f;
    bool operator==(const Viewport&) const = default;
};

struct MemoryParams {
    HeapDesc desc;
    float heapLimitMultiplier = 0.25f;
    int collection[5] = { -1, -1, -1, -1, -1 };
};

struct ActionControl {
    unsigned flags = 0;
};
struct ParseControl {
    unsigned flags = 0;
};

class CommandQueue;
class Movie;

// What an instance's root clip starts with.
struct DisplayObjectSpec {
    RectF bounds = RectF::Empty();
    Matrix2x4 matrix;
    int clipDepth = 0;
};

// A movie's header and its first frame's display list; loading frames count up as the
// movie's data arrives.
class MovieDef : public std::enable_shared_from_this<MovieDef> {
public:
    struct Header {
        int version = 0;
        uint32_t fileLength = 0;
        RectF frameRect; // twips
        float frameRate = 0;
        int frameCount = 0;
    };

    MovieDef(std::string url, const Header& header);

    const std::string& GetFileURL() const { return m_url; }
    int GetVersion() const { return m_header.version; }
    uint32_t GetFileBytes() const { return m_header.fileLength; }
    float GetWidth() const { return m_header.frameRect.Width() / 20.0f; }
    float GetHeight() const { return m_header.frameRect.Height() / 20.0f; }
    float GetFrameRate() const { return m_header.frameRate; }
    unsigned GetFrameCount() const { return static_cast<unsigned>(m_header.frameCount); }
    unsigned GetLoadingFrame() const { return m_loadingFrame; }
    void SetLoadingFrame(unsigned frame) { m_loadingFrame = frame; }

    // Null when the definition refuses instances (see SetInstantiable).
    std::shared_ptr<Movie> CreateInstance(const MemoryParams& params, bool initFirstFrame, const ActionControl& actions,
        CommandQueue* queue);

    void AddObject(const DisplayObjectSpec& spec) { m_objects.push_back(spec); }
    void SetInstantiable(bool on) { m_instantiable = on; }
    // Without a root clip an instance answers neither "_root" nor "root".
    void SetHasRoot(bool on) { m_hasRoot = on; }
    int GetInstanceCount() const { return m_instances; }

private:
    std::string m_url;
    Header m_header;
    unsigned m_loadingFrame = 0;
    std::vector<DisplayObjectSpec> m_objects;
    bool m_instantiable = true;
    bool m_hasRoot = true;
    int m_instances = 0;
};

// The draw side of an instance: each advance with capture leaves a new capture.
class DisplayHandle {
public:
    // True once for every capture made since the last call.
    bool NextCapture(void* contextNotify);
    // The root of what the HAL draws.
    TreeNode* GetRenderEntry() const { return m_root; }

private:
    friend class Movie;
    unsigned m_captures = 0;
    unsigned m_seen = 0;
    TreeNode* m_root = nullptr;
};

enum ScaleModeType { SM_NoScale = 0, SM_ShowAll = 1, SM_ExactFit = 2, SM_NoBorder = 3 };
enum AlignType { Align_Center = 0 };

class Movie {
public:
    Movie(std::shared_ptr<MovieDef> def, bool hasRoot);

    MovieDef* GetMovieDef() const { return m_def.get(); }
    void SetViewScaleMode(int mode) { m_scaleMode = mode; }
    int GetViewScaleMode() const { return m_scaleMode; }
    void SetViewAlignment(int align) { m_align = align; }
    int GetViewAlignment() const { return m_align; }
    void SetBackgroundAlpha(float alpha) { m_backgroundAlpha = alpha; }
    float GetBackgroundAlpha() const { return m_backgroundAlpha; }
    // The root clip, null when the movie has none.
    Sprite* GetRootMovie() const { return m_root.get(); }
    bool GetVariable(Value* out, const char* path) const;
    // Advances by real time in seconds; the time to the next frame.
    float Advance(float deltaSeconds, unsigned frameCatchUp, bool capture);
    unsigned GetCurrentFrame() const { return m_frame; }
    DisplayHandle& GetDisplayHandle() { return m_handle; }
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }
    const Viewport& GetViewport() const { return m_viewport; }
    bool GetVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    std::shared_ptr<DrawingContext> CreateDrawingContext() const { return std::make_shared<DrawingContext>(); }

private:
    std::shared_ptr<MovieDef> m_def;
    std::shared_ptr<Sprite> m_root;
    int m_scaleMode = SM_ShowAll;
    int m_align = Align_Center;
    float m_backgroundAlpha = 1.0f;
    bool m_visible = true;
    unsigned m_frame = 0;
    double m_frameTime = 0;
    Viewport m_viewport;
    DisplayHandle m_handle;
};

// Opens a movie by its path. The default reads the file's header only; a scheme, a missing
// or a malformed file gives null.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual std::shared_ptr<MovieDef> OpenMovie(const std::string& path);
};

class Log {
public:
    virtual ~Log() = default;
    virtual void LogMessageVarg(int messageType, const char* format, va_list args) = 0;
};

class FSCommandHandler {
public:
    virtual ~FSCommandHandler() = default;
    virtual void Callback(Movie* movie, const char* command, const char* args) = 0;
};

// Loads movies with the states it was given. There is no script support to register.
class Loader {
public:
    enum LoadFlags : unsigned { LoadAll = 0, LoadWaitFrame1 = 2 };

    explicit Loader(std::shared_ptr<FileOpener> opener);

    void SetLog(std::shared_ptr<Log> log) { m_log = std::move(log); }
    void SetActionControl(const ActionControl& control) { m_actions = control; }
    const ActionControl& GetActionControl() const { return m_actions; }
    void SetParseControl(const ParseControl& control) { m_parse = control; }
    void SetFileOpener(std::shared_ptr<FileOpener> opener) { m_opener = std::move(opener); }
    const std::shared_ptr<FileOpener>& GetFileOpener() const { return m_opener; }
    void SetFSCommandHandler(std::shared_ptr<FSCommandHandler> handler) { m_commands = std::move(handler); }

    std::shared_ptr<MovieDef> CreateMovie(const std::string& path, unsigned loadFlags, std::size_t memoryArena);

private:
    std::shared_ptr<FileOpener> m_opener;
    std::shared_ptr<Log> m_log;
    std::shared_ptr<FSCommandHandler> m_commands;
    ActionControl m_actions;
    ParseControl m_parse;
};

// The header of a SWF in memory: signature, version and length, then, from the start of
// the possibly compressed body, the frame rectangle, rate and count. Null when the bytes
// are not a SWF or its body cannot be decoded that far.
std::optional<MovieDef::Header> ReadMovieHeader(const unsigned char* data, std::size_t size);

} // namespace platform::scaleform
