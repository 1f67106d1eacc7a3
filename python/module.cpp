// The Python module pelmor: the C library's functions on numpy arrays.
//
// Pictures go in as uint8 arrays of (height, width, 3) or (height, width, 4),
// rows top-down, any row stride (a flipped or cropped view is read where it
// lies); or as a Picture read from a file, which keeps the form the readers
// made so that its texture is the converter's. A Texture lends its codebook
// and index maps as read-only arrays over its own memory (no copies); they
// keep it alive. Every failure of the library is pelmor.Error, whose text is
// the library's status text and whose .status is its code. The engine runs
// with the interpreter's lock released, so threads compress side by side.

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelmor.h"

namespace py = pybind11;

namespace {

// pelmor.Error, made when the module is.
PyObject* g_pError = nullptr;

// Builds the exception object itself, because Error's constructor wants both the text and the
// code. The caller must hold the interpreter's lock, and the module must have set g_pError.
[[noreturn]] void Raise(pelmor_status status) {
    py::object error = py::reinterpret_borrow<py::object>(g_pError);
    py::object exc = error(pelmor_status_text(status), static_cast<int>(status));
    PyErr_SetObject(g_pError, exc.ptr());
    // error_already_set picks up Python's pending error when constructed, so PyErr_SetObject has
    // to come first. pybind11 hands it back to Python at the edge of the call.
    throw py::error_already_set();
}

// May create Python objects through Raise, so code that releases the interpreter's lock calls this
// after taking it back.
void Check(pelmor_status status) {
    if (status != PELMOR_OK) Raise(status);
}

// Lets unique_ptr give the object back through the library's own free function instead of delete.
struct PictureDeleter {
    void operator()(pelmor_picture* p) const noexcept { pelmor_picture_free(p); }
};
struct TextureDeleter {
    void operator()(pelmor_texture* p) const noexcept { pelmor_texture_free(p); }
};

// Names the keyword arguments take, each beside the library's value.
template <typename T>
struct NAMED {
    const char* pszName;
    T value;
};

// Compares names exactly, case included, and gathers the ones passed over so that a miss can list
// them. Quality "fast" fails with "quality must be one of default, best, max, not 'fast'". Names
// added to a table therefore appear in the message by themselves.
template <typename T, std::size_t N>
T Lookup(const NAMED<T> (&table)[N], const std::string& strName, const char* pszWhat) {
    std::string strKnown;
    for (const NAMED<T>& entry : table) {
        if (strName == entry.pszName) return entry.value;
        strKnown += strKnown.empty() ? "" : ", ";
        strKnown += entry.pszName;
    }
    throw py::value_error(std::string(pszWhat) + " must be one of " + strKnown + ", not '" +
                          strName + "'");
}

const NAMED<pelmor_quality> g_qualities[] = {{"default", PELMOR_QUALITY_DEFAULT},
                                             {"best", PELMOR_QUALITY_BEST},
                                             {"max", PELMOR_QUALITY_MAX}};
const NAMED<pelmor_mip_filter> g_filters[] = {{"box", PELMOR_MIP_FILTER_BOX},
                                              {"linear", PELMOR_MIP_FILTER_LINEAR},
                                              {"cubic", PELMOR_MIP_FILTER_CUBIC},
                                              {"kaiser", PELMOR_MIP_FILTER_KAISER}};
// These values share one integer with plain level counts: 0 and -1 stand for the two names, so
// LevelWeightOf can return either a name's value or the caller's number.
const NAMED<int> g_weights[] = {{"pixels", 0}, {"equal", -1}};
const NAMED<pelmor_form16> g_forms[] = {
    {"auto", PELMOR_FORM16_AUTO}, {"565", PELMOR_FORM16_RGB565}, {"1555", PELMOR_FORM16_RGB1555}};
const NAMED<pelmor_resize> g_resizes[] = {
    {"nearest", PELMOR_RESIZE_NEAREST}, {"up", PELMOR_RESIZE_UP}, {"down", PELMOR_RESIZE_DOWN}};
// Used in the other direction from the tables above: FormatName searches by value to find the name
// to show.
const NAMED<pelmor_format> g_formats[] = {{"rgb565", PELMOR_FORMAT_RGB565},
                                          {"rgb1555", PELMOR_FORMAT_RGB1555},
                                          {"bgrx8", PELMOR_FORMAT_BGRX8},
                                          {"rgba8", PELMOR_FORMAT_RGBA8},
                                          {"rgb8", PELMOR_FORMAT_RGB8}};
// Indexed directly by the picture's kind number, so the order must follow the library's numbering.
// Entry 0 also serves as the fallback for numbers beyond the table.
const char* const g_kinds[] = {"unknown", "bmp", "png", "jpeg", "webp", "gif", "tga", "vqt"};

const char* FormatName(pelmor_format format) {
    for (const auto& entry : g_formats)
        if (entry.value == format) return entry.pszName;
    return "unknown";
}

// level_weight: "pixels", "equal", or a count of the smallest levels.
int LevelWeightOf(const py::object& weight) {
    // Strings are tested first; anything else must convert to an int or pybind11 raises. So
    // "equal" gives -1 and 3 gives 3.
    if (py::isinstance<py::str>(weight))
        return Lookup(g_weights, weight.cast<std::string>(), "level_weight");
    return weight.cast<int>();
}

// resize: None, "nearest", "up", "down", or (width, height).
void SetResize(pelmor_options& options, const py::object& resize) {
    // None leaves the resize settings as pelmor_options_init made them.
    if (resize.is_none()) return;
    if (py::isinstance<py::str>(resize)) {
        options.resize = Lookup(g_resizes, resize.cast<std::string>(), "resize");
        return;
    }
    // Takes a sequence of two numbers, width first, which is the reverse of the (height, width)
    // order of array shapes. Negative numbers or ones over 32 bits fail in the cast.
    auto sides = resize.cast<std::pair<std::uint32_t, std::uint32_t>>();
    options.resize = PELMOR_RESIZE_EXACT;
    options.resize_width = sides.first;
    options.resize_height = sides.second;
}

// A picture read from a file: the library's object and, for the pixels the
// caller asks for, nothing more.
class CPicture {
public:
    // The unique_ptr owns p before describe runs, so if Check throws, the member's destructor
    // still frees the picture.
    explicit CPicture(pelmor_picture* p) : m_pPicture(p) {
        Check(pelmor_picture_describe(p, &m_desc));
    }

    const pelmor_picture* Get() const { return m_pPicture.get(); }
    const pelmor_picture_desc& Desc() const { return m_desc; }
    // RGB1555 is the form that counts as having transparency; ToArray chooses both its channel
    // count and the format it asks for by this, and the two must agree.
    bool HasAlpha() const { return m_desc.format == PELMOR_FORMAT_RGB1555; }

    // (height, width, 3), or 4 with alpha 0 or 255 for a picture with
    // transparency; top-down.
    py::array_t<std::uint8_t> ToArray() const {
        const py::ssize_t nChannels = HasAlpha() ? 4 : 3;
        // The array is fresh and belongs to the caller. A 1555 picture 64 wide and 32 high gives
        // (32, 64, 4), or 8192 bytes.
        py::array_t<std::uint8_t> pixels(
            {py::ssize_t(m_desc.height), py::ssize_t(m_desc.width), nChannels});
        Check(pelmor_picture_pixels(Get(), HasAlpha() ? PELMOR_FORMAT_RGBA8 : PELMOR_FORMAT_RGB8,
                                    pixels.mutable_data(), 0, 0));
        return pixels;
    }

private:
    // A unique_ptr member makes the class move-only, so one C++ object owns the library's picture;
    // returning a CPicture by value moves it into the Python object.
    std::unique_ptr<pelmor_picture, PictureDeleter> m_pPicture;
    pelmor_picture_desc m_desc{};
};

class CTexture {
public:
    // As with CPicture, ownership is taken before the call that can fail, so a throw from Check
    // leaks nothing.
    explicit CTexture(pelmor_texture* p) : m_pTexture(p) {
        Check(pelmor_texture_describe(p, &m_desc));
    }

    const pelmor_texture* Get() const { return m_pTexture.get(); }
    const pelmor_texture_desc& Desc() const { return m_desc; }

    // The index is not tested here: the library judges it, and a refusal comes out as
    // pelmor.Error. The level's indices pointer refers to the texture's memory, so it must not
    // outlive the texture.
    pelmor_level Level(std::uint32_t nLevel) const {
        pelmor_level level{};
        Check(pelmor_texture_level(Get(), nLevel, &level));
        return level;
    }

    // The level's pixels: (height, width, 4) for a texture with
    // transparency, else (height, width, 3); top-down.
    py::array_t<std::uint8_t> Decode(std::uint32_t nLevel) const {
        const pelmor_level level = Level(nLevel);
        // The flag settles both the channel count and the format passed to the decoder; if they
        // disagreed, the rows written would not fit the array.
        const bool bAlpha = (m_desc.flags & PELMOR_TEXTURE_TRANSPARENT) != 0;
        py::array_t<std::uint8_t> pixels(
            {py::ssize_t(level.height), py::ssize_t(level.width), py::ssize_t(bAlpha ? 4 : 3)});
        Check(pelmor_texture_decode(Get(), nLevel,
                                    bAlpha ? PELMOR_FORMAT_RGBA8 : PELMOR_FORMAT_RGB8,
                                    pixels.mutable_data(), 0, 0));
        return pixels;
    }

private:
    std::unique_ptr<pelmor_texture, TextureDeleter> m_pTexture;
    pelmor_texture_desc m_desc{};
};

// An array over memory the texture owns: read-only, keeping it alive.
py::array LentArray(py::object owner, py::dtype dtype, std::vector<py::ssize_t> shape,
                    const void* pData) {
    // Passing owner as the base makes numpy use pData in place and hold a reference to owner.
    // Without a base, pybind11 would copy the data. Empty strides mean packed C order.
    py::array array(dtype, std::move(shape), {}, pData, owner);
    // An array over foreign memory starts out writeable, so a script could otherwise change the
    // texture through it.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// The pixels of a numpy array as the library reads them. The array must be
// uint8 of (height, width, 3 or 4) whose pixels lie packed along a row;
// rows may be any distance apart, upward too. Anything else is copied into
// that shape first (held by *pCopy).
pelmor_image ImageOfArray(const py::array& given, py::array* pCopy) {
    // The type must be uint8 itself; bool, int8 or float arrays are refused rather than converted,
    // since a silent conversion could change the pixels' meaning.
    if (!given.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error("pixels must be a numpy array of uint8, not " +
                             py::str(given.dtype()).cast<std::string>());
    if (given.ndim() != 3 || (given.shape(2) != 3 && given.shape(2) != 4))
        throw py::value_error(
            "pixels must have the shape (height, width, 3) or (height, width, 4)");
    py::array array = given;
    const py::ssize_t nChannels = array.shape(2);
    // Row stride is left out of the test on purpose of the format: a view flipped top to bottom
    // passes as it is. Taking the first three channels of an RGBA array leaves pixels 4 bytes
    // apart with 3 channels, and reversing the channels gives a stride of -1, so both are copied.
    if (array.strides(2) != 1 || array.strides(1) != nChannels) {
        *pCopy = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
        // Both handles refer to the same new array. The local one ends with this function, so
        // *pCopy is what keeps the returned pixel pointer valid.
        array = *pCopy;
    }
    pelmor_image image{};
    image.width = static_cast<std::uint32_t>(array.shape(1));
    image.height = static_cast<std::uint32_t>(array.shape(0));
    // Casting back catches sizes that lost bits on the way to 32: a width of 4294967297 would
    // otherwise pass as 1.
    if (py::ssize_t(image.width) != array.shape(1) || py::ssize_t(image.height) != array.shape(0))
        throw py::value_error("pixels: too many rows or columns");
    image.format = nChannels == 4 ? PELMOR_FORMAT_RGBA8 : PELMOR_FORMAT_RGB8;
    // data() is the address of row 0, the top row, and the stride is a signed byte distance. For a
    // flipped RGB view 100 pixels wide it is -300, so stepping down the picture walks backwards
    // through memory.
    image.pixels = array.data();
    image.stride = array.strides(0);
    image.bottom_up = 0;
    return image;
}

// Holds what the options point to while the engine runs. SetGivenLevels stores bare pointers in
// pelmor_options, so this object must live until pelmor_compress returns.
struct GIVENLEVELS {
    // The option's level array itself; growing it after its address is taken would leave the
    // option dangling.
    std::vector<pelmor_given_level> levels;
    // One slot for each dictionary item, filled when that item's pixels had to be repacked and
    // otherwise left as an empty array.
    std::vector<py::array> copies;
    // References to the caller's arrays and pictures, whose memory is read directly when no copy
    // was made.
    std::vector<py::object> held;
};

pelmor_image ImageOf(const py::object& source, py::array* pCopy);

// levels: {level: array or Picture}.
void SetGivenLevels(pelmor_options& options, const py::object& levels, GIVENLEVELS& given) {
    if (levels.is_none()) return;
    py::dict dict = levels.cast<py::dict>();
    given.levels.reserve(dict.size());
    // Sized ahead of the loop because ImageOf is given the address of a slot, which must exist by
    // then.
    given.copies.resize(dict.size());
    std::size_t i = 0;
    for (auto item : dict) {
        pelmor_given_level level{};
        // The key is the level number; a negative or non-integer key fails in the cast.
        level.level = item.first.cast<std::uint32_t>();
        // Taking a reference of our own keeps the pixels alive even if another thread changes the
        // dictionary while the lock is released.
        given.held.push_back(py::reinterpret_borrow<py::object>(item.second));
        level.image = ImageOf(given.held.back(), &given.copies[i++]);
        given.levels.push_back(level);
    }
    // The address is taken after the last push_back, when the vector no longer moves.
    options.given_levels = given.levels.data();
    options.given_level_count = static_cast<std::uint32_t>(given.levels.size());
}

// The one entry for pixels, used for the main picture and for given levels alike. A Picture passes
// on the library's own image of it and leaves *pCopy untouched; an array goes through
// ImageOfArray. In both cases the result borrows memory, so the source must outlive its use.
pelmor_image ImageOf(const py::object& source, py::array* pCopy) {
    if (py::isinstance<CPicture>(source)) {
        pelmor_image image{};
        Check(pelmor_picture_image(source.cast<const CPicture&>().Get(), &image));
        return image;
    }
    if (!py::isinstance<py::array>(source))
        throw py::type_error("pixels must be a numpy array or a pelmor.Picture");
    return ImageOfArray(source.cast<py::array>(), pCopy);
}

// Turns the Python arguments into options while the lock is held, runs the engine without it, then
// takes the lock back to raise or to wrap the result. Bad arguments thus fail before any
// compression starts.
CTexture Compress(const py::object& source, const std::string& strQuality, bool bMipmap,
                  const std::string& strFilter, bool bWrap, const py::object& resize,
                  std::uint32_t nThreads, bool bFigures, const py::object& levels,
                  const py::object& levelWeight, std::uint32_t nExactLevels) {
    pelmor_options options;
    // Initialising comes first, so that options not assigned below keep the library's defaults.
    pelmor_options_init(&options);
    options.quality = Lookup(g_qualities, strQuality, "quality");
    options.mipmap = bMipmap;
    options.mip_filter = Lookup(g_filters, strFilter, "mip_filter");
    options.wrap = bWrap;
    options.level_weight = LevelWeightOf(levelWeight);
    options.exact_levels = nExactLevels;
    options.threads = nThreads;
    options.figures = bFigures;
    SetResize(options, resize);
    // Declared outside the unlocked block, as is copy below: both must last through the engine's
    // run, and both drop Python references when destroyed, which needs the lock.
    GIVENLEVELS given;
    SetGivenLevels(options, levels, given);
    py::array copy;
    const pelmor_image image = ImageOf(source, &copy);

    pelmor_texture* pTexture = nullptr;
    pelmor_status status;
    {
        // Until this scope ends no Python object may be touched. The engine gets plain pointers,
        // and the status is carried out to be checked afterwards.
        py::gil_scoped_release unlocked;
        status = pelmor_compress(&image, &options, &pTexture);
    }
    Check(status);
    return CTexture(pTexture);
}

// Shares its resize handling with Compress, so both functions accept the same values.
pelmor_options ReadOptions(const std::string& strForm, const py::object& resize) {
    pelmor_options options;
    pelmor_options_init(&options);
    options.form16 = Lookup(g_forms, strForm, "form16");
    SetResize(options, resize);
    return options;
}

CPicture Read(const py::object& file, const std::string& strForm, const py::object& resize) {
    const pelmor_options options = ReadOptions(strForm, resize);
    pelmor_picture* pPicture = nullptr;
    pelmor_status status;
    // Bytes-like objects are taken as the file's contents, and anything else as a path. A path
    // given as bytes would therefore be read as picture data.
    if (py::isinstance<py::bytes>(file) || py::isinstance<py::bytearray>(file) ||
        py::isinstance<py::memoryview>(file)) {
        // Declared before the lock is released, so that it is destroyed after the lock is taken
        // back: locals go in reverse order, and giving up a Python buffer needs the lock.
        py::buffer_info data = py::buffer(file).request();
        py::gil_scoped_release unlocked;
        // The length is in bytes, not items: a memoryview of 500 two-byte items gives 1000.
        status = pelmor_read_memory(data.ptr, std::size_t(data.size * data.itemsize), &options,
                                    &pPicture);
    } else {
        // os.fsdecode accepts str and path objects such as pathlib.Path, and raises TypeError for
        // other things. It has to run before the lock is released.
        const std::string strPath = py::str(py::module_::import("os").attr("fsdecode")(file));
        // c_str() would end at the first NUL, so "a.png\0.txt" would quietly open a.png.
        if (strPath.find('\0') != std::string::npos) throw py::value_error("path: embedded NUL");
        py::gil_scoped_release unlocked;
        status = pelmor_read_file(strPath.c_str(), &options, &pPicture);
    }
    // Both branches have taken the lock back by the end of their scope, so raising is possible
    // here.
    Check(status);
    return CPicture(pPicture);
}

// Accepts an object that offers the buffer protocol, not just bytes. The buffer stays pinned by
// info until the texture has been made.
CTexture Load(const py::buffer& data) {
    py::buffer_info info = data.request();
    pelmor_texture* pTexture = nullptr;
    Check(pelmor_texture_from_vqt(info.ptr, std::size_t(info.size * info.itemsize), &pTexture));
    return CTexture(pTexture);
}

py::dict Describe(const py::buffer& data) {
    py::buffer_info buffer = data.request();
    // Zeroed first, so that fields the library does not fill in for a file it refuses read as 0.
    pelmor_vqt_info info{};
    // The status goes into the dictionary instead of through Check, so a file the library refuses
    // still yields a description rather than an exception.
    const pelmor_status status =
        pelmor_describe_vqt(buffer.ptr, std::size_t(buffer.size * buffer.itemsize), &info);
    py::dict d;
    // The length is given explicitly because the field is a fixed-size array that need not end in
    // a NUL.
    d["magic"] = py::bytes(info.magic, sizeof info.magic);
    d["width"] = info.width;
    d["height"] = info.height;
    d["flags"] = info.file_flags;
    d["levels"] = info.levels;
    d["chain_levels"] = info.chain_levels;
    d["maps_in_file"] = info.maps_in_file;
    d["codewords_used"] = info.codewords_used;
    d["bytes"] = info.bytes;
    d["extra_bytes"] = info.extra_bytes;
    d["status"] = static_cast<int>(status);
    d["status_text"] = pelmor_status_text(status);
    return d;
}

py::object FiguresOf(const CTexture& texture, std::uint32_t nLevel) {
    pelmor_figures figures{};
    const pelmor_status status = pelmor_texture_figures(texture.Get(), nLevel, &figures);
    // Having no figures is an ordinary answer and becomes None; other failures, such as a level
    // the library refuses, still raise. The psnr and figures properties depend on this difference.
    if (status == PELMOR_ERROR_NO_FIGURES) return py::none();
    Check(status);
    py::dict d;
    d["psnr"] = figures.psnr;
    d["seen_psnr"] = figures.seen_psnr;
    d["transparency"] = figures.transparency != 0;
    d["cut"] = figures.cut;
    return d;
}

}  // namespace

PYBIND11_MODULE(pelmor, m) {
    m.doc() =
        "Pelmor's texture engine: pictures to VQ textures (a codebook of 256 entries of 2 x 2 "
        "RGB565 "
        "texels and a byte a 2 x 2 block, optionally a whole mip chain) and back.";
    m.attr("__version__") = pelmor_version();

    py::object builtins = py::module_::import("builtins");
    py::dict scope;
    // The class is written in Python so that it can have its own constructor and a status
    // attribute. Running it with scope as the local names puts Error there and leaves the globals
    // alone.
    py::exec(R"(
class Error(Exception):
    """A failure of the Pelmor library: str(e) is its text, e.status its code."""
    def __init__(self, text, status):
        super().__init__(text)
        self.status = status
)",
             py::globals(), scope);
    py::object error = scope["Error"];
    // Makes tracebacks name the class pelmor.Error, whatever module the code happened to run in.
    error.attr("__module__") = "pelmor";
    // release() gives up the reference without dropping it, so the bare pointer stays valid for
    // the life of the process and no static destructor touches Python after the interpreter has
    // shut down.
    g_pError = error.release().ptr();
    // The module's attribute gets a reference of its own; deleting it from Python does not disturb
    // g_pError.
    m.attr("Error") = py::reinterpret_borrow<py::object>(g_pError);

    // No constructor is bound, so a script gets a Picture from read and not by calling the class.
    py::class_<CPicture>(m, "Picture",
                         "A picture read from a file, in the form the readers hold it (RGB 565, "
                         "RGB 1555 or 24-bit). np.asarray(picture) gives its pixels.")
        .def_property_readonly("width", [](const CPicture& p) { return p.Desc().width; })
        .def_property_readonly("height", [](const CPicture& p) { return p.Desc().height; })
        .def_property_readonly(
            "format", [](const CPicture& p) { return FormatName(p.Desc().format); },
            "'rgb565', 'rgb1555' (with transparency) or 'bgrx8' (24-bit)")
        .def_property_readonly(
            "kind",
            [](const CPicture& p) {
                // Held as unsigned, so a negative number also fails the bound. The table has eight
                // names: kind 7 is the last found, and 8 falls back to "unknown".
                const unsigned nKind = p.Desc().kind;
                return g_kinds[nKind < std::size(g_kinds) ? nKind : 0];
            },
            "what the file was: 'bmp', 'png', 'jpeg', 'webp', 'gif' or 'tga'")
        .def_property_readonly(
            "soft_alpha", [](const CPicture& p) { return p.Desc().soft_alpha; },
            "pixels whose alpha lay between 0 and 255, cut at 128")
        .def(
            "to_array", &CPicture::ToArray,
            "The pixels, (height, width, 3) uint8, or (height, width, 4) with alpha 0 or 255 for a "
            "picture with transparency; rows top-down.")
        .def(
            "__array__",
            [](const CPicture& p, py::object dtype) {
                // Makes a new array at each call, so changing the result does not change the
                // picture. astype then converts it when numpy asks for another type.
                py::array pixels = p.ToArray();
                return dtype.is_none() ? pixels : pixels.attr("astype")(dtype).cast<py::array>();
            },
            py::arg("dtype") = py::none())
        .def("__repr__", [](const CPicture& p) {
            return "<pelmor.Picture " + std::to_string(p.Desc().width) + "x" +
                   std::to_string(p.Desc().height) + " " + FormatName(p.Desc().format) + ">";
        });

    // Like Picture, it has no constructor in Python; instances come from compress and load.
    py::class_<CTexture>(m, "Texture", "A VQ texture: codebook, index maps, .vqt bytes.")
        .def_property_readonly("width", [](const CTexture& t) { return t.Desc().width; })
        .def_property_readonly("height", [](const CTexture& t) { return t.Desc().height; })
        .def_property_readonly(
            "mipmapped",
            [](const CTexture& t) { return (t.Desc().flags & PELMOR_TEXTURE_MIPMAPPED) != 0; })
        .def_property_readonly(
            "transparent",
            [](const CTexture& t) { return (t.Desc().flags & PELMOR_TEXTURE_TRANSPARENT) != 0; },
            "made from a picture with transparency: the blocks of codeword 0 show transparent")
        .def_property_readonly(
            "codebook",
            [](py::object self) {
                const CTexture& t = self.cast<const CTexture&>();
                // The function takes self as a Python object, not a CTexture&, because the array
                // needs that object as its base. The view covers 256 x 2 x 2 texels of 2 bytes,
                // 2048 bytes in all.
                return LentArray(self, py::dtype::of<std::uint16_t>(), {256, 2, 2},
                                 pelmor_texture_codebook(t.Get()));
            },
            "(256, 2, 2) uint16 RGB565 texels of each codeword, read-only, no copy")
        .def_property_readonly(
            "levels",
            [](py::object self) {
                const CTexture& t = self.cast<const CTexture&>();
                py::list levels;
                for (std::uint32_t n = 0; n < t.Desc().levels; ++n) {
                    // A level 64 wide and 32 high has a map of shape (16, 32), one byte for each 2
                    // x 2 block. The list is new at each access, but its arrays look into the
                    // texture's own memory.
                    const pelmor_level level = t.Level(n);
                    levels.append(
                        LentArray(self, py::dtype::of<std::uint8_t>(),
                                  {py::ssize_t(level.height / 2), py::ssize_t(level.width / 2)},
                                  level.indices));
                }
                return levels;
            },
            "each level's index map, (height / 2, width / 2) uint8 codeword numbers, read-only, no "
            "copy")
        .def_property_readonly(
            "psnr",
            [](const CTexture& t) -> py::object {
                py::list psnr;
                for (std::uint32_t n = 0; n < t.Desc().levels; ++n) {
                    py::object figures = FiguresOf(t, n);
                    // A level without figures makes the whole result None, so callers get either a
                    // complete list or None and need not look for gaps.
                    if (figures.is_none()) return py::none();
                    psnr.append(figures["psnr"]);
                }
                return psnr;
            },
            "each level's PSNR in dB against the level it was made from (inf when equal); None for "
            "a "
            "texture read from bytes")
        .def_property_readonly(
            "figures",
            [](const CTexture& t) -> py::object {
                py::list all;
                for (std::uint32_t n = 0; n < t.Desc().levels; ++n) {
                    py::object figures = FiguresOf(t, n);
                    // Follows the same rule as psnr: no partly filled list is returned.
                    if (figures.is_none()) return py::none();
                    all.append(figures);
                }
                return all;
            },
            "each level's figures: psnr, seen_psnr (over the blocks shown opaque), transparency, "
            "cut")
        .def(
            "to_bytes",
            [](const CTexture& t) {
                std::size_t nSize = 0;
                // The library's pointer belongs to the texture, while py::bytes copies from it, so
                // the result stays valid after the texture is gone. The size is filled in by this
                // call, which must therefore come first.
                const void* p = pelmor_texture_vqt(t.Get(), &nSize);
                return py::bytes(static_cast<const char*>(p), nSize);
            },
            "The texture's .vqt file.")
        .def("decode", &CTexture::Decode, py::arg("level") = 0,
             "Level level's pixels, (height, width, 3) uint8, or 4 with alpha for a transparent "
             "texture; rows top-down.")
        .def("__repr__", [](const CTexture& t) {
            return "<pelmor.Texture " + std::to_string(t.Desc().width) + "x" +
                   std::to_string(t.Desc().height) + ", " + std::to_string(t.Desc().levels) +
                   (t.Desc().levels == 1 ? " level>" : " levels>");
        });

    // pybind11 matches these names to Compress's parameters by position, so both lists must change
    // together; swapping two of the same type would still compile and pass the values wrongly.
    // Those after kw_only must be named by the caller, which leaves their order free to change for
    // scripts.
    m.def(
        "compress", &Compress, py::arg("pixels"), py::kw_only(), py::arg("quality") = "default",
        py::arg("mipmap") = false, py::arg("mip_filter") = "box", py::arg("wrap") = false,
        py::arg("resize") = py::none(), py::arg("threads") = 0, py::arg("figures") = true,
        py::arg("levels") = py::none(), py::arg("level_weight") = "pixels",
        py::arg("exact_levels") = 0,
        "Compresses pixels (a uint8 array (height, width, 3 or 4), or a Picture) into a Texture.\n"
        "quality: 'default', 'best' or 'max'. mipmap: the whole chain; mip_filter 'box', 'linear' "
        "or\n"
        "'cubic'; wrap: the filters wrap (tiling textures); levels: {level: pixels} standing in "
        "for\n"
        "levels of the chain. level_weight: 'pixels', 'equal' or N, what each level weighs in the\n"
        "codebook; exact_levels: the N smallest levels exact. resize: None (sides must be powers "
        "of two from 2 to 1024), "
        "'nearest',\n"
        "'up', 'down' or (width, height). threads: 0 the engine's shared helpers, 1 this thread\n"
        "only, N up to N threads of its own. An RGBA array with any alpha below 255 is compressed\n"
        "with transparency (opaque where alpha >= 128).");
    // The same positional matching applies to Read: file, then form16, then resize. The string
    // default is looked up at each call like one given by the caller.
    m.def(
        "read", &Read, py::arg("file"), py::kw_only(), py::arg("form16") = "auto",
        py::arg("resize") = py::none(),
        "Reads a picture file (BMP, PNG, JPEG, WebP, GIF, TGA) from a path, or from bytes holding\n"
        "the whole file, into a Picture. form16: how a 16-bit BMP is read, 'auto', '565' or "
        "'1555';\n"
        "resize: as for compress, which lets pictures of other sides be read.");
    m.def("load", &Load, py::arg("data"), "The Texture a .vqt file's bytes hold.");
    m.def(
        "decode",
        [](const py::buffer& data) {
            // The texture is a local that is freed on return; Decode fills arrays with memory of
            // their own, so the list does not depend on it.
            CTexture texture = Load(data);
            py::list levels;
            for (std::uint32_t n = 0; n < texture.Desc().levels; ++n)
                levels.append(texture.Decode(n));
            return levels;
        },
        py::arg("data"),
        "Each level's pixels of a .vqt file's bytes, (height, width, 3) uint8, level 0 first.");
    m.def("describe", &Describe, py::arg("data"),
          "What pelmor-convert --info says of a .vqt file's bytes, as a dict; 'status' is 0 for a\n"
          "texture the reader takes.");
}
