// Fuzz target: the module object reader and every linking step that needs no
// kernel, as "insmod -n" takes them, against a small made-up kernel.
#include "loader.h"

#include <cstdio>

// Links a module built from arbitrary bytes without making any system call that would load it. The
// bytes pass through the reader, version matching, symbol import, parameter setting and export
// table, then relocation and the copy into a buffer. Each stage works on the image the one before
// left behind, so the order follows insmod's own, and a rejected input simply ends the run with 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FILE *discard = fopen("/dev/null", "w");
    loader_reset();
    loader_set_error_stream(discard);

    std::unique_ptr<ModuleImage> image = image_read_buffer(data, size);
    if (!image)
        return 0;
    char release[33];
    bool newStyle = false;
    module_kernel_release(image.get(), release, &newStyle);
    if (module_using_versions(image.get(), newStyle))
        image_set_name_routines(image.get(), compare_ignoring_version, hash_ignoring_version);

    KernelLists kernel;
    // The list's size before each push spaces the addresses 16 bytes apart: printk at 0xc0100000,
    // kmalloc at 0xc0100010, Using_Versions at 0xc0100040.
    for (const char *name : {"printk", "kmalloc", "kfree", "jiffies", "Using_Versions"})
        kernel.symbols.push_back({0xc0100000u + static_cast<uint32_t>(kernel.symbols.size()) * 16,
                                  name});
    KernelModuleEntry provider;
    provider.name = "provider";
    provider.address = 0xc8700000;
    provider.symbols.push_back({0xc8700100, "provider_greet"});
    kernel.modules.push_back(provider);
    import_kernel_symbols(image.get(), &kernel);
    make_module_handle_symbol(image.get(), "fuzz");
    if (!image_check_undefined(image.get()))
        return 0;

    static const char *params[] = {"irq=5", "io=1,,2", "name=\"a\\tb\"", "label=abc",
                                   "debug=0x10", "pic_limit=1,2,3", "js_as=1,2", "mode=7"};
    char *args[8];
    for (int i = 0; i < 8; i++)
        args[i] = const_cast<char *>(params[i]);
    if (!(newStyle ? params_new(image.get(), 8, args) : params_old(image.get(), 8, args)))
        return 0;
    create_got(image.get());
    hide_special_symbols(image.get());
    build_export_table(image.get(), &kernel, true);
    // The total comes from the input, so it is held to the limit before a buffer of that size is
    // allocated.
    uint64_t total = image_size(image.get());
    if (total > MODULE_SIZE_LIMIT)
        return 0;
    image_relocate(image.get(), 0xc8800000);
    std::vector<uint8_t> buffer(total);
    image_copy_out(image.get(), buffer.data());
    write_load_map(image.get(), discard);
    return 0;
}
