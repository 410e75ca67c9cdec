"""Tables and chart of bench/lead_bench.sh: reads WORK (out-*/, times.txt,
load.txt) and CORPUS (archives.txt, packages.txt), prints Markdown and
writes the chart. Usage: lead_report.py WORK CORPUS CHART.png"""
import collections
import os
import sys
import zipfile

work, corpus, chart = sys.argv[1:4]
tools = ['tarvex-default', 'tarvex-fast', 'tarvex-maximum', 'advzip-z4', 'advzip-z3',
         '7z-mpass15', 'zip-9']
reference = 'advzip-z4'

times = {}
for line in open(os.path.join(work, 'times.txt')):
    parts = line.split()
    if len(parts) == 4 and parts[0] in tools:
        times[parts[0]] = (float(parts[1]), float(parts[2]) + float(parts[3]))


def archives(folder):
    """kind/name -> size, for every archive under folder."""
    found = {}
    for kind in sorted(os.listdir(folder)):
        for name in sorted(os.listdir(os.path.join(folder, kind))):
            key = kind + '/' + (name[:-4] if name.endswith('.zip') and
                                not os.path.exists(os.path.join(corpus, 'originals', kind, name))
                                else name)
            found[key] = os.path.getsize(os.path.join(folder, kind, name))
    return found


def path_of(tool, key):
    kind, name = key.split('/', 1)
    folder = os.path.join(work, 'out-' + tool, kind)
    return os.path.join(folder, name if os.path.exists(os.path.join(folder, name)) else name + '.zip')


original = archives(os.path.join(corpus, 'originals'))
sizes = {tool: archives(os.path.join(work, 'out-' + tool)) for tool in tools}
total_original = sum(original.values())
totals = {tool: sum(sizes[tool].values()) for tool in tools}
ref_total = totals[reference]
ref_wall = times[reference][0]

print('## Corpus\n')
print('| package | version |\n|---|---|')
for line in open(os.path.join(corpus, 'packages.txt')):
    package, version = line.split()
    print(f'| {package} | {version} |')
kinds = collections.Counter(key.split('/')[0] for key in original)
print(f'\n{len(original)} archives, {total_original:,} bytes: ' +
      ', '.join(f'{n} {kind}' for kind, n in sorted(kinds.items())) + '.\n')
print('Machine load (uptime) before and after the run:\n')
for line in open(os.path.join(work, 'load.txt')):
    print('    ' + line.strip())

print('\n## Totals\n')
print('| tool / setting | total bytes | of original | of advzip -z -4 | wall s | of advzip -z -4 wall | CPU s |')
print('|---|---|---|---|---|---|---|')
print(f'| original | {total_original:,} | 1.0000 | {total_original / ref_total:.4f} | | | |')
for tool in tools:
    wall, cpu = times[tool]
    print(f'| {tool} | {totals[tool]:,} | {totals[tool] / total_original:.4f} | '
          f'{totals[tool] / ref_total:.4f} | {wall:.1f} | {wall / ref_wall:.2f} | {cpu:.1f} |')

print('\n## Per kind of archive (total bytes, and of advzip -z -4)\n')
print('| kind | archives | original | ' + ' | '.join(tools) + ' |')
print('|---|---|---|' + '---|' * len(tools))
for kind in sorted(kinds):
    keys = [key for key in original if key.startswith(kind + '/')]
    ref = sum(sizes[reference][key] for key in keys)
    cells = []
    for tool in tools:
        total = sum(sizes[tool][key] for key in keys)
        cells.append(f'{total:,} ({total / ref:.4f})')
    print(f'| {kind} | {len(keys)} | {sum(original[key] for key in keys):,} | ' +
          ' | '.join(cells) + ' |')


def entry_sizes(path):
    with zipfile.ZipFile(path) as archive:
        return {info.filename: (info.compress_size, info.compress_type)
                for info in archive.infolist() if not info.is_dir()}


def reason(key):
    ours = entry_sizes(path_of('tarvex-default', key))
    theirs = entry_sizes(path_of(reference, key))
    data_ours = sum(size for size, _ in ours.values())
    data_theirs = sum(size for size, _ in theirs.values())
    overhead = (sizes['tarvex-default'][key] - data_ours) - (sizes[reference][key] - data_theirs)
    larger = [(ours[name][0] - theirs[name][0], name) for name in ours
              if name in theirs and ours[name][0] > theirs[name][0]]
    larger.sort(reverse=True)
    endings = collections.Counter(os.path.splitext(name)[1] or '(none)' for _, name in larger)
    text = (f'headers and directory {overhead:+,} B; entry data {data_ours - data_theirs:+,} B, '
            f'{len(larger)} entries larger by {sum(d for d, _ in larger):,} B')
    if larger:
        text += ' (' + ', '.join(f'{n} {e}' for e, n in endings.most_common(3)) + \
                f'; most: {larger[0][1]} +{larger[0][0]} B)'
    return text


print('\n## Archives where Tarvex (default) is larger than advzip -z -4\n')
worse = [key for key in original if sizes['tarvex-default'][key] > sizes[reference][key]]
if not worse:
    print('None.')
else:
    print('| archive | Tarvex | advzip -z -4 | difference | why |\n|---|---|---|---|---|')
    for key in worse:
        ours, theirs = sizes['tarvex-default'][key], sizes[reference][key]
        print(f'| {key} | {ours:,} | {theirs:,} | {(ours - theirs) / theirs * 100:+.3f} % | '
              f'{reason(key)} |')

import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt

figure, axes = plt.subplots(figsize=(7, 4.5), dpi=110)
for tool in tools:
    x, y = times[tool][0], totals[tool] / ref_total
    tarvex = tool.startswith('tarvex')
    axes.scatter([x], [y], s=60, color='tab:red' if tarvex else 'tab:blue',
                 marker='o' if tarvex else 's')
    # Tarvex's labels below their points, the others' above: close points stay readable.
    axes.annotate(tool, (x, y), textcoords='offset points', xytext=(6, -12 if tarvex else 4),
                  fontsize=9)
axes.margins(x=0.15, y=0.1) # room for the labels
axes.axhline(1.0, color='gray', linewidth=0.8, linestyle='--')
axes.set_xlabel('wall time, seconds (2 cores)')
axes.set_ylabel('total size / advzip -z -4 total')
axes.set_title(f'{len(original)} archives from Debian packages ({total_original / 1e6:.1f} MB)')
axes.grid(True, linewidth=0.3)
figure.tight_layout()
figure.savefig(chart)
print(f'\nChart: {chart}')
