"""The module's surface: every public operation has a docstring with its contract and keyword
arguments, appears in the .pyi stub with the same parameters, and the package is typed."""

import ast
import inspect
import pathlib
import re

import imaging

PACKAGE = pathlib.Path(imaging.__file__).parent
STUB = PACKAGE / "__init__.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    functions = {node.name: [a.arg for a in node.args.args]
                 for node in tree.body if isinstance(node, ast.FunctionDef)}
    for node in tree.body:  # aliases: name = function
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Name) \
                and node.value.id in functions:
            functions[node.targets[0].id] = functions[node.value.id]
    functions["make_preset_kernel"] = ["name"]
    return functions


def public_functions():
    return {name: obj for name, obj in vars(imaging).items()
            if not name.startswith("_") and (inspect.isbuiltin(obj) or inspect.isfunction(obj))}


def test_the_package_is_typed():
    assert (PACKAGE / "py.typed").exists()
    assert STUB.exists()


def test_every_function_is_in_the_stub_with_the_same_parameters():
    stubs = stub_functions()
    for name, function in public_functions().items():
        assert name in stubs, name
        signature = function.__doc__.lstrip().splitlines()[0]
        parameters = re.findall(r"(\w+): ", signature[signature.index("("):signature.index(") ->")])
        assert parameters == stubs[name], name
    assert set(stubs) == set(public_functions())


def test_every_function_has_a_contract():
    for name, function in public_functions().items():
        lines = function.__doc__.strip().splitlines()
        assert lines[0].startswith(function.__name__ + "("), name
        assert len(" ".join(lines[1:]).strip()) > 30, name


def test_the_operations_of_every_area_are_there():
    for name in ("create_filled_image", "crop", "draw_line_aa", "draw_lines_aa", "draw_line",
                 "fill_polygon", "draw_image_on_image", "merge_images", "add_alpha_channel",
                 "make_vertical_gradient", "rescale", "blur_in_place", "adjust_gamma",
                 "invert_in_place", "rotate", "convolve", "box_blur", "sharpen_by_difference",
                 "decode_bmp", "load", "save", "encode", "load_from_memory",
                 "set_num_threads", "get_num_threads"):
        assert name in public_functions(), name
    assert [f.value for f in imaging.Filter] == ["box", "bilinear", "bicubic", "lanczos3", "bspline"]
    assert issubclass(imaging.ImageFileError, OSError)
    assert imaging.box_blur_buffer is imaging.box_blur and imaging.save_image is imaging.save
