/*
 * Encode and Decode run the system libjpeg on memory buffers, and any failure gives back an empty
 * result instead of ending the process. Each call puts a Failure next to its compress or
 * decompress struct. Its error_exit jumps back to the setjmp, where the struct is destroyed. Its
 * emit_message only counts warnings. Encode checks the picture, builds the scan script, sets the
 * parameters, feeds rows one at a time and copies out the buffer libjpeg allocated. Decode reads
 * the header, chooses RGB or grey output and reads rows into a vector sized from the output
 * dimensions.
 */
#include "Libjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace libjpeg {

namespace {

// The library reports a fatal error by calling error_exit, which must not return: back to the
// caller's setjmp. Only the library's frames lie between, and the callers keep their C++
// objects outside the part that may be left so.
struct Failure {
    // The manager must stay the first member: info->err points at it, and Fail casts that pointer
    // back to the whole Failure to reach back.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void Fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1);
}

void Quiet(j_common_ptr info, int level)
{
    // Negative levels are warnings and are counted, which Decode reports. Trace messages at higher
    // levels are dropped, and nothing is printed.
    if (level < 0)
        ++info->err->num_warnings;
}

} // namespace

Bytes Encode(const Picture& picture, const Encoding& encoding)
{
    Bytes result;
    // The samples must match the dimensions exactly, computed in size_t so the product cannot
    // wrap. For example, 4 x 2 RGB needs 24 samples.
    if (picture.samples.size() != std::size_t{picture.width} * picture.height * picture.components
        || (picture.components != 1 && picture.components != 3))
        return result;
    // This vector must outlive compression, because info.scan_info points into it until
    // jpeg_finish_compress.
    std::vector<jpeg_scan_info> script(encoding.script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Scan& scan = encoding.script[i];
        script[i].comps_in_scan = static_cast<int>(scan.components.size());
        for (std::size_t c = 0; c < scan.components.size() && c < MAX_COMPS_IN_SCAN; ++c)
            script[i].component_index[c] = scan.components[c];
        script[i].Ss = scan.ss;
        script[i].Se = scan.se;
        script[i].Ah = scan.ah;
        script[i].Al = scan.al;
    }

    jpeg_compress_struct info{};
    Failure failure{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Fail;
    failure.manager.emit_message = Quiet;
    // A fatal library error lands here, and the jpeg_mem_dest buffer is freed with the struct.
    if (setjmp(failure.back)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = static_cast<int>(picture.components);
    info.in_color_space = picture.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Defaults come after in_color_space because they pick the JPEG colour space from it (YCbCr
    // for RGB). Quality comes after because defaults reset the tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    info.optimize_coding = encoding.optimize ? TRUE : FALSE;
    info.arith_code = encoding.arithmetic ? TRUE : FALSE;
    if (picture.components == 3) {
        // Chroma stays 1 x 1, so a luma of 2 x 2 gives 4:2:0 subsampling.
        info.comp_info[0].h_samp_factor = encoding.lumaH;
        info.comp_info[0].v_samp_factor = encoding.lumaV;
        for (int c = 1; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    // A given script wins over the progressive flag.
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (encoding.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t{picture.width} * picture.components;
    while (info.next_scanline < info.image_height) {
        // The row pointer is cast to non-const only because JSAMPROW is non-const. For width 4 RGB
        // the stride is 12, so row 2 starts at sample 24.
        JSAMPROW row = const_cast<JSAMPLE*>(picture.samples.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied before the buffer is freed.
    result.assign(out, out + size);
    std::free(out);
    return result;
}

Picture Decode(const Bytes& stream, int* warnings)
{
    Picture picture;
    if (warnings)
        *warnings = 0;
    if (stream.empty())
        return picture;

    jpeg_decompress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Fail;
    failure.manager.emit_message = Quiet;
    // Width and height may already be set here; only the cleared samples and zero components mark
    // the failure.
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        picture.samples.clear();
        picture.components = 0;
        return picture;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    // Only 3-component frames come out as RGB; every other count is requested as grey.
    info.out_color_space = info.num_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    picture.width = info.output_width;
    picture.height = info.output_height;
    picture.components = static_cast<unsigned>(info.output_components);
    const std::size_t stride = std::size_t{picture.width} * picture.components;
    picture.samples.resize(stride * picture.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.samples.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // Warnings are written only after a successful finish, and stay 0 otherwise.
    if (warnings)
        *warnings = static_cast<int>(failure.manager.num_warnings);
    jpeg_destroy_decompress(&info);
    return picture;
}

} // namespace libjpeg
