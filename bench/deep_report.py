"""Tables of bench/deep_bench.sh: reads WORK (out-*/, times.txt, load.txt,
stats-tarvex-deep.txt, changed.txt, check.txt) and CORPUS, prints Markdown.
Usage: deep_report.py WORK CORPUS"""
import collections
import json
import os
import sys

work, corpus = sys.argv[1:3]
tools = ['tarvex-default', 'tarvex-deep', 'advzip-z4', 'zopflipng-advzip-z4', 'tarvex-base']
reference = 'advzip-z4'


def read(name):
    path = os.path.join(work, name)
    return open(path).read().splitlines() if os.path.exists(path) else []


times = {}
for line in read('times.txt'):
    parts = line.split()
    if len(parts) == 4:
        times[parts[0]] = (float(parts[1]), float(parts[2]) + float(parts[3]))


def sizes(folder):
    """kind/name -> size; the ".zip" the runs added taken off again."""
    found = {}
    for kind in sorted(os.listdir(folder)):
        for name in sorted(os.listdir(os.path.join(folder, kind))):
            original = name[:-4] if name.endswith('.zip') and not os.path.exists(
                os.path.join(corpus, 'originals', kind, name)) else name
            found[kind + '/' + original] = os.path.getsize(os.path.join(folder, kind, name))
    return found


original = sizes(os.path.join(corpus, 'originals'))
results = {tool: sizes(os.path.join(work, 'out-' + tool)) for tool in tools
           if os.path.isdir(os.path.join(work, 'out-' + tool))}
ran = [tool for tool in tools if tool in results and tool in times]
totals = {tool: sum(results[tool].values()) for tool in ran}
total_original = sum(original.values())
ref_total = totals[reference]

print(f'{len(original)} archives, {total_original:,} bytes. Machine load (uptime):\n')
for line in read('load.txt'):
    print('    ' + line.strip())
print('\n#### Totals\n')
print('| tool / setting | total bytes | of original | of advzip -z -4 | wall s | CPU s |')
print('|---|---|---|---|---|---|')
print(f'| original | {total_original:,} | 1.0000 | {total_original / ref_total:.4f} | | |')
for tool in ran:
    wall, cpu = times[tool]
    print(f'| {tool} | {totals[tool]:,} | {totals[tool] / total_original:.4f} | '
          f'{totals[tool] / ref_total:.4f} | {wall:.1f} | {cpu:.1f} |')

kinds = sorted({key.split('/')[0] for key in original})
print('\n#### Per kind of archive (total bytes, and of advzip -z -4)\n')
print('| kind | archives | original | ' + ' | '.join(ran) + ' |')
print('|---|---|---|' + '---|' * len(ran))
for kind in kinds:
    keys = [key for key in original if key.startswith(kind + '/')]
    ref = sum(results[reference][key] for key in keys)
    cells = [f'{sum(results[t][key] for key in keys):,} '
             f'({sum(results[t][key] for key in keys) / ref:.4f})' for t in ran]
    print(f'| {kind} | {len(keys)} | {sum(original[key] for key in keys):,} | ' +
          ' | '.join(cells) + ' |')

# The deep run's own account: entries of new content by kind, bytes saved
# against their original stored form.
entries, saved, archives_with = collections.Counter(), 0, 0
for line in read('stats-tarvex-deep.txt'):
    try:
        row = json.loads(line)
    except ValueError:
        continue
    saved += row.get('deep_saved', 0)
    archives_with += bool(row.get('deep_entries'))
    for entry in row.get('deep_entries', []):
        entries[entry.get('kind', '?')] += 1

# Against the default run, entry by entry (deepcheck.py changed): the
# entries whose content the deep run changed, by kind, and their stored
# sizes in both runs; the entries of nested archives one level down.
top, nested = collections.defaultdict(lambda: [0, 0, 0]), collections.defaultdict(lambda: [0, 0, 0])
for line in read('changed.txt'):
    parts = line.split(' ')
    if len(parts) < 5:  # an archive with no changed entry
        continue
    kind, name, before, after = parts[1], ' '.join(parts[2:-2]), int(parts[-2]), int(parts[-1])
    table = nested if '!' in name else top
    table[kind][0] += 1
    table[kind][1] += before
    table[kind][2] += after

if 'tarvex-deep' in ran and 'tarvex-default' in ran:
    gain = totals['tarvex-default'] - totals['tarvex-deep']
    print('\n#### Where the deep mode\'s bytes came from\n')
    print(f'The deep run is {gain:,} bytes smaller than the default run; by its --json '
          f'("deep_saved", against the entries\' original stored form) its new content saved '
          f'{saved:,} bytes in {archives_with} archives: ' +
          (', '.join(f'{n} {kind}' for kind, n in sorted(entries.items())) or 'no entries') + '.\n')
    print('Entries whose content the deep run changed, by kind (stored bytes in the default '
          'run and in the deep run):\n')
    print('| entry kind | entries | default | deep | saved | of the default\'s bytes of that kind |')
    print('|---|---|---|---|---|---|')
    for kind, (n, before, after) in sorted(top.items()):
        print(f'| {kind} | {n} | {before:,} | {after:,} | {before - after:,} | '
              f'{(before - after) / before * 100:.1f} % |' if before else f'| {kind} | {n} | | | | |')
    rest = gain - sum(b - a for _, b, a in top.values())
    print(f'| everything else (same content, other stored forms) | | | | {rest:,} | |')
    if nested:
        print('\nInside the nested archives of those entries (stored sizes there):\n')
        print('| entry kind | entries | default | deep | saved |\n|---|---|---|---|---|')
        for kind, (n, before, after) in sorted(nested.items()):
            print(f'| {kind} | {n} | {before:,} | {after:,} | {before - after:,} |')

print('\n#### Checks\n')
problems = read('check.txt')
if 'tarvex-deep' not in ran or 'tarvex-default' not in ran:
    print('Not run: the checks need both Tarvex runs.')
elif problems:
    print('\n'.join('    ' + p for p in problems))
else:
    print('Every archive of the deep run holds what its original holds, entry by entry by '
          'kind; every archive of the default run every entry byte for byte' +
          ('; the default run gave every archive byte for byte as the build without the deep '
           'mode (tarvex-base) did.' if 'tarvex-base' in ran else '.'))

print('\n#### Against the goal\n')
if 'tarvex-deep' in ran:
    ratio = totals['tarvex-deep'] / ref_total
    print(f'deep ≤ 0.97 × `advzip -z -4`\'s total: {ratio:.4f} ({totals["tarvex-deep"]:,} against '
          f'{ref_total:,} bytes): {"met" if ratio <= 0.97 else "missed"}.')
