"""zopflipng's best on a ZIP archive, rebuilt in place: every PNG entry
(told by its signature) through zopflipng, its result kept only when smaller
and decoded by ImageMagick to the same pixels; then every entry written
stored, in its order with its name, time, extra field and comment, for
advzip -z -4 to compress. Two zopflipng processes run at a time.
Usage: zopflipng_zip.py ARCHIVE"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import zipfile


def pixels(path):
    return subprocess.run(["convert", "png:" + path, "-depth", "16", "rgba:-"],
                          capture_output=True, check=True).stdout


def smaller_png(data, folder, index):
    source = os.path.join(folder, f"{index}.png")
    target = os.path.join(folder, f"{index}.z.png")
    with open(source, "wb") as file:
        file.write(data)
    done = subprocess.run(["zopflipng", "-y", source, target], capture_output=True)
    if done.returncode != 0 or not os.path.exists(target):
        return data
    with open(target, "rb") as file:
        new = file.read()
    try:
        if len(new) < len(data) and pixels(source) == pixels(target):
            return new
    except subprocess.CalledProcessError:
        pass
    return data


def main():
    path = sys.argv[1]
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        contents = [archive.read(info) for info in infos]
        comment = archive.comment
    with tempfile.TemporaryDirectory() as folder:
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            jobs = {i: pool.submit(smaller_png, data, folder, i)
                    for i, data in enumerate(contents) if data.startswith(b"\x89PNG\r\n\x1a\n")}
            for i, job in jobs.items():
                contents[i] = job.result()
    new_path = path + ".new"
    with zipfile.ZipFile(new_path, "w") as archive:
        for info, data in zip(infos, contents):
            info.compress_type = zipfile.ZIP_STORED
            archive.writestr(info, data)
        archive.comment = comment
    os.replace(new_path, path)


if __name__ == "__main__":
    main()
